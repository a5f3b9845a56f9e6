// What a user would write instead of the bus: every text to every client, the
// sender included. Prints "listening PORT" once it accepts.
//   node bench/relay/relay.mjs [port]
import { WebSocketServer } from 'ws';

const wss = new WebSocketServer({ host: '127.0.0.1', port: Number(process.argv[2] ?? 0) });
wss.on('connection', (ws) => {
  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    const text = data.toString();
    for (const client of wss.clients) client.send(text);
  });
});
wss.on('listening', () => console.log(`listening ${wss.address().port}`));
