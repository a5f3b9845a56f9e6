// A translated sentence around a failure's own text: the operating system's words stay as it wrote
// them, quoted and set apart, inside a sentence in the operator's language.
import { Fragment } from 'react';
import { cutAtError, quotedError } from '../lib/errorText';

/** `sentence` is written with `errorSlot` where `error` goes. */
export function ErrorSentence({ sentence, error }: { sentence: string; error: string | undefined }) {
  const pieces = cutAtError(sentence);
  if (error === undefined || pieces.length === 1) return <>{sentence}</>;
  return (
    <>
      {pieces.map((piece, i) => (
        <Fragment key={i}>
          {i > 0 && (
            <code className="os-error text-reset" data-testid="os-error">
              {quotedError(error)}
            </code>
          )}
          {piece}
        </Fragment>
      ))}
    </>
  );
}
