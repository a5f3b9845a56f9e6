// A stand-in for the back end's commands in model tests.

/** A back end that records calls and answers from a table; unknown commands answer null. */
export function backEnd(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const call = (async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const answer = answers[name];
    return answer ? answer(args) : null;
  }) as never;
  return { calls, call };
}
