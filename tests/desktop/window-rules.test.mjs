// What the real window lets its page do: no capture, location or notifications; other sites and new
// windows open in the user's browser; an address of the page's own server that is not the page becomes
// a download into the XDG Downloads folder (complete, under a name of its own) or nothing, never a dead
// page in the only window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { until, useWindowWithPage, useXvfb } from '../support/desktop.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

// The demo catalogue behind a relay that cuts one download short, as a dropped connection would.
let relay;
let relayUrl;
async function startRelay() {
  relay = http.createServer((req, res) => {
    if (req.url.startsWith('/api/download?id=cut')) {
      res.writeHead(200, {
        'Content-Type': 'audio/flac',
        'Content-Length': '1000000',
        'Content-Disposition': 'attachment; filename="Cut short.flac"',
      });
      res.write(Buffer.alloc(64 * 1024, 1));
      setTimeout(() => res.destroy(), 300);
      return;
    }
    const upstream = http.request(
      catalogue().url + req.url,
      { method: req.method, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  await new Promise((resolve) => relay.listen(0, '127.0.0.1', resolve));
  relayUrl = `http://127.0.0.1:${relay.address().port}`;
}
after(() => relay?.close());

let downloads;
let opened;
let browserEnv;
let orvel;
let page;

// One window for the file's tests, opened by the first of them (after the display and the catalogue).
let opening;
function openWindow() {
  opening ??= openWindowOnce();
  return opening;
}

async function openWindowOnce() {
  await startRelay();
  ({ orvel, page } = await openWindowWithPage({
    name: 'desktop-rules',
    env: { ORVEL_CATALOGUE_URL: relayUrl },
    prepare: prepareHome,
  }));
}

function prepareHome(home) {
  downloads = path.join(home, 'Music downloads');
  opened = path.join(home, 'opened.txt');
  browserEnv = path.join(home, 'browser-env.txt');
  // The desktop's default browser for web, mail and message addresses writes down what it is given,
  // and the engine settings it was started with.
  const browser = path.join(home, 'fake-browser');
  fs.writeFileSync(
    browser,
    `#!/bin/sh\nenv | grep '^JSC_' >> '${browserEnv}'\nprintf '%s\\n' "$1" >> '${opened}'\n`,
    { mode: 0o755 },
  );
  fs.mkdirSync(path.join(home, 'data', 'applications'), { recursive: true });
  fs.writeFileSync(
    path.join(home, 'data', 'applications', 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`,
  );
  fs.mkdirSync(path.join(home, 'config'), { recursive: true });
  fs.writeFileSync(
    path.join(home, 'config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/mailto=fake-browser.desktop\n',
  );
  // The user's Downloads folder is wherever their XDG user directories say.
  fs.writeFileSync(
    path.join(home, 'config', 'user-dirs.dirs'),
    'XDG_DOWNLOAD_DIR="$HOME/Music downloads"\n',
  );
}

const stillThePage = `({ href: location.href, app: !!document.getElementById('audio') })`;
const openedAddresses = () =>
  fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').trim().split('\n') : [];
const savedFiles = () => (fs.existsSync(downloads) ? fs.readdirSync(downloads).sort() : []);

test('the page gets no camera, microphone, location or notifications', async () => {
  await openWindow();
  const asks = {
    capture: `navigator.mediaDevices && navigator.mediaDevices.getUserMedia
      ? navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(() => 'granted', (e) => 'refused: ' + e.name)
      : 'refused: no capture at all'`,
    location: `new Promise((resolve) => navigator.geolocation
      ? navigator.geolocation.getCurrentPosition(() => resolve('granted'), (e) => resolve('refused: ' + e.code), { timeout: 5000 })
      : resolve('refused: no location at all'))`,
    notifications: `typeof Notification === 'undefined' ? 'refused: none' : Notification.requestPermission().then((p) => p === 'granted' ? 'granted' : 'refused: ' + p)`,
  };
  for (const [name, expression] of Object.entries(asks)) {
    const answer = await page.evaluate(expression, { asUser: true });
    assert.match(answer, /^refused/, `${name}: ${answer}`);
  }
});

test('other sites and new windows open in the default browser; the window stays on its page', async () => {
  await openWindow();
  const before = await page.evaluate(stillThePage);
  await page.evaluate(
    `(() => {
    const link = document.createElement('a');
    link.href = 'https://ko-fi.com/orvel'; link.target = '_blank'; link.rel = 'noopener';
    document.body.append(link); link.click(); link.remove();
  })()`,
    { asUser: true },
  );
  await page.evaluate(`window.open('https://example.org/share?text=a%20b', '_blank')`, {
    asUser: true,
  });
  await page.evaluate(`location.href = 'mailto:hello@orvel.app'`, { asUser: true });
  await page.evaluate(`location.href = 'https://orvel.app/sideloading'`, { asUser: true });
  const wanted = [
    'https://ko-fi.com/orvel',
    'https://example.org/share?text=a%20b',
    'mailto:hello@orvel.app',
    'https://orvel.app/sideloading',
  ];
  const got = await until('the browser to get four addresses', () =>
    openedAddresses().length >= 4 ? openedAddresses() : null,
  );
  assert.deepEqual([...got].sort(), [...wanted].sort());
  assert.deepEqual(await page.evaluate(stillThePage), before);
  // The window's JavaScript heap settings are for its own web process, not for the user's browser.
  assert.equal(fs.existsSync(browserEnv) ? fs.readFileSync(browserEnv, 'utf8') : '', '');
  const webProcesses = execFileSync(
    'pgrep',
    ['-P', String(orvel.child.pid), '-f', 'WebKitWebProcess'],
    { encoding: 'utf8' },
  )
    .trim()
    .split('\n');
  for (const pid of webProcesses) {
    assert.match(
      fs.readFileSync(`/proc/${pid}/environ`, 'utf8'),
      /(^|\0)JSC_heapGrowthMaxIncrease=[\d.]+\0/,
      `web process ${pid}`,
    );
  }
});

test('a download lands complete in the Downloads folder under a name of its own', async () => {
  await openWindow();
  const song = await page.evaluate(
    `fetch('/api/search?q=kestrel').then((r) => r.json()).then((reply) => reply.tracks[0])`,
  );
  const address = `/api/download?id=${song.id}&format=flac&name=${encodeURIComponent(song.name)}&thumb=&artist=`;
  const expected = Buffer.from(await (await fetch(catalogue().url + address)).arrayBuffer());
  assert.ok(expected.length > 1000);
  const before = await page.evaluate(stillThePage);

  // Complete files only: no hidden temporary file left beside them.
  const complete = (count) => () => {
    const files = savedFiles();
    return files.length === count && files.every((name) => !name.startsWith('.')) ? files : null;
  };
  await page.evaluate(`location.href = ${JSON.stringify(address)}`, { asUser: true });
  const [first] = await until('the first file', complete(1));
  await page.evaluate(`location.href = ${JSON.stringify(address)}`, { asUser: true });
  const both = await until('the second file', complete(2));

  assert.match(first, /\.flac$/);
  const second = first.replace(/\.flac$/, ' (1).flac');
  assert.deepEqual(both, [first, second].sort());
  for (const name of both)
    assert.ok(
      fs.readFileSync(path.join(downloads, name)).equals(expected),
      `${name} is the whole file`,
    );
  assert.deepEqual(await page.evaluate(stillThePage), before);
});

test('a download cut short, or an address that is no file, leaves nothing under a name, the page in place, and says so', async () => {
  await openWindow();
  const before = await page.evaluate(stillThePage);
  const saved = savedFiles();
  const toast = (pattern) =>
    until(`the toast ${pattern}`, async () =>
      pattern.test(await page.evaluate(`document.getElementById('toast')?.textContent ?? ''`)),
    );
  await page.evaluate(`location.href = '/api/download?id=cut&format=flac&name=Cut%20short'`, {
    asUser: true,
  });
  await orvel.waitFor(/failed to download \S+id=cut\S*: /, 20000);
  await toast(/^Failed to download "Cut short\.flac": \S/);
  await page.evaluate(`location.href = '/downloads/orvel.apk'`, { asUser: true });
  await orvel.waitFor(
    /failed to download \S+\/downloads\/orvel\.apk: the server answered 404/,
    20000,
  );
  await toast(/^Failed to download "orvel\.apk": the server answered 404$/);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(savedFiles(), saved, 'no new file, and no hidden partial file left');
  assert.deepEqual(await page.evaluate(stillThePage), before);
});
