// A local stand-in for the ListenBrainz service: keeps every accepted submission;
// tokens in `refused` are answered 401 with the service's error body.
import http from 'node:http';

export function fakeListenBrainz() {
  const service = { submissions: [], refused: new Set(['bad-token']), server: null, port: 0 };
  const handle = (req, res) => {
    let body = '';
    req.on('data', (piece) => (body += piece));
    req.on('end', () => {
      const token = (req.headers.authorization ?? '').replace(/^Token /, '');
      if (req.method !== 'POST' || req.url !== '/1/submit-listens') {
        res.writeHead(404).end();
      } else if (service.refused.has(token)) {
        res.writeHead(401, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ code: 401, error: 'Invalid authorization token.' }));
      } else {
        service.submissions.push({
          token,
          contentType: req.headers['content-type'],
          body: JSON.parse(body),
        });
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ status: 'ok' }));
      }
    });
  };
  service.start = () =>
    new Promise((resolve) => {
      service.server = http.createServer(handle);
      service.server.listen(service.port, '127.0.0.1', () => {
        service.port = service.server.address().port;
        resolve();
      });
    });
  service.stop = () =>
    new Promise((resolve) => {
      service.server.closeAllConnections();
      service.server.close(resolve);
    });
  service.listens = () => service.submissions.flatMap((s) => s.body.payload);
  return service;
}

// Polls `check` every 100 ms until it answers something true; answers that.
export async function waitFor(what, check, ms = 30_000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
