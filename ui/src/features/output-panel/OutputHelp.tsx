// The help text of the chosen output type.
import { useTranslation } from 'react-i18next';
import { windowType, type OutputType } from './outputPanelController';

const helpKey: Record<OutputType, string> = {
  'FDS MLED': 'connexionOutput.infoMled',
  'TAG Modulo': 'connexionOutput.infoModulo',
  [windowType]: 'connexionOutput.infoWindow',
  'LED Scoreboard': 'connexionOutput.infoLED',
};

/** Help texts may hold bold and code spans; nothing else of the markup is kept. */
function RichText({ text }: { text: string }) {
  const parts = text.split(/(<strong>.*?<\/strong>|<code>.*?<\/code>)/g);
  return (
    <>
      {parts.map((p, i) => {
        const m = /^<(strong|code)>(.*)<\/\1>$/.exec(p);
        if (!m) return <span key={i}>{p}</span>;
        return m[1] === 'strong' ? <strong key={i}>{m[2]}</strong> : <code key={i}>{m[2]}</code>;
      })}
    </>
  );
}

export function OutputHelp({ type }: { type: OutputType }) {
  const { t } = useTranslation();
  return (
    <div className="small text-body-secondary mt-2">
      <RichText text={t(helpKey[type])} />
    </div>
  );
}
