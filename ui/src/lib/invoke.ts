// Calls a back-end command by name; the transport depends on where the page runs.
import { errorText } from './errorText';
import { desktopHandler } from './host';

export type Args = Record<string, unknown>;

async function viaDesktop(
  handler: NonNullable<ReturnType<typeof desktopHandler>>,
  name: string,
  args: Args,
): Promise<unknown> {
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ cmd: name, args }));
  } catch (e) {
    throw errorText(e);
  }
  let answer: { ok?: boolean; value?: unknown; error?: unknown } | null;
  try {
    answer = typeof reply === 'string' ? JSON.parse(reply) : (reply as typeof answer);
  } catch {
    throw `invalid reply: ${String(reply)}`;
  }
  if (answer?.ok) return answer.value ?? null;
  throw errorText(answer?.error ?? 'invalid reply');
}

async function viaBridge(name: string, args: Args): Promise<unknown> {
  let res: Response;
  try {
    res = await fetch(`/invoke/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
  } catch (e) {
    throw errorText(e);
  }
  const body = await res.text();
  let parsed: unknown = null;
  try {
    parsed = body === '' ? null : JSON.parse(body);
  } catch {
    parsed = body;
  }
  if (res.ok) return parsed;
  const error = (parsed as { error?: unknown } | null)?.error;
  throw error !== undefined ? errorText(error) : `HTTP ${res.status}`;
}

/** Resolves with the command's result (null for nothing); rejects with the error text. */
export function invoke<T = unknown>(name: string, args: Args = {}): Promise<T> {
  const handler = desktopHandler();
  return (handler ? viaDesktop(handler, name, args) : viaBridge(name, args)) as Promise<T>;
}

/** The command caller a model takes, so that a test can answer in place of the back end. */
export type Invoke = typeof invoke;
