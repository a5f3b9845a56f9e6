// Placeholder page: calls the back end through the desktop bridge exactly as
// the real pages do, shows each answer, and publishes a summary on the bus
// (push_output) so a test outside the window can read it.
const handler = window.webkit?.messageHandlers?.parvolo;

async function post(cmd, args = {}) {
  if (!handler) return { ok: false, error: 'no desktop bridge' };
  return JSON.parse(await handler.postMessage(JSON.stringify({ cmd, args })));
}

async function fetchInfo(path) {
  try {
    const res = await fetch(path);
    const body = await res.text();
    return { status: res.status, type: res.headers.get('content-type'), placeholder: body.includes('probe.js') };
  } catch (e) {
    return { error: String(e) };
  }
}

function show(name, answer) {
  const li = document.createElement('li');
  li.className = answer.ok === false || answer.error ? 'fail' : 'ok';
  li.textContent = `${name}: ${JSON.stringify(answer)}`;
  document.getElementById('results').append(li);
}

async function run() {
  document.getElementById('results').replaceChildren();
  const runs = Number(localStorage.getItem('placeholderRuns') ?? '0') + 1;
  localStorage.setItem('placeholderRuns', String(runs));

  const report = { probe: 'parvolo-placeholder', runs, href: location.href };
  const calls = {
    serveStart: ['serve_start', {}],
    eventLog: ['get_event_log', {}],
    unknown: ['No_Such_Command', {}],
    badArgs: ['set_mapping', { entries: [{ source: '1' }] }],
    openerRefused: ['plugin:shell|open', { path: 'https://example.com/' }],
    otherPlugin: ['plugin:window|create', {}],
  };
  for (const [key, [cmd, args]] of Object.entries(calls)) {
    report[key] = await post(cmd, args);
    show(cmd, report[key]);
  }
  report.windowOpen = window.open('https://example.com/') === null ? 'refused' : 'opened';
  report.miss = await fetchInfo('./no/such/page');
  report.script = await fetchInfo('./probe.js');
  show('files', { miss: report.miss, script: report.script });

  report.pushed = await post('push_output', { payload: { placeholderReport: report } });
  show('push_output', report.pushed);
}

// Joins the bus like the real main window does.
const bus = new WebSocket('ws://localhost:21000/');
bus.addEventListener('open', () => show('bus', { ok: true, value: bus.url }));

document.getElementById('rerun').addEventListener('click', run);
// A navigation away from the app is refused: the page stays and reports.
location.assign('https://example.com/refused');
run();
