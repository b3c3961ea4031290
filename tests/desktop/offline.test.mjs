// The offline store in the real window: a track downloaded into WebKit's IndexedDB plays from it
// after the catalogue has stopped, started from the downloads screen as a user would.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { closeWindow, startDesktop, useXvfb } from '../support/desktop.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

let home;
let orvel;
let page;
after(async () => {
  page?.close();
  if (orvel) {
    closeWindow(display());
    await Promise.race([orvel.exited, new Promise((resolve) => setTimeout(resolve, 10000))]);
    await orvel.stop('SIGKILL');
  }
  if (home) await removeTempDir(home);
});

async function until(what, check, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let value;
  for (;;) {
    value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const inPage = (body) => page.evaluate(`(async () => {
  const { state } = await import('/scripts/state.js');
  const store = await import('/scripts/library/offline.js');
  ${body}
})()`, { asUser: true });

test('a downloaded track plays in the window with the catalogue stopped', async () => {
  home = tempDir('desktop-offline');
  const inspector = await freePort();
  orvel = startDesktop(display(), { HOME: home, ORVEL_CATALOGUE_URL: catalogue().url, ...inspectorEnv(inspector) });
  await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
  page = await connectToWindowPage(inspector);
  await until('the page to be wired', () => page.evaluate(`document.getElementById('songSearch').placeholder === 'Search songs, artists...'`), 60000);

  const name = `offwin${Date.now() % 100000}`;
  await page.evaluate(`(() => {
    document.getElementById('profileBtn').click();
    document.querySelector('.auth-tab[data-tab="signup"]').click();
    document.getElementById('signupUser').value = ${JSON.stringify(name)};
    document.getElementById('signupPass').value = 'window-Pass-1234';
    document.getElementById('signupPassConfirm').value = 'window-Pass-1234';
    document.querySelector('#signupForm .auth-submit').click();
  })()`, { asUser: true });
  await until('the new user signed in', () => page.evaluate(`localStorage.getItem('orvel_user') === ${JSON.stringify(name)}`), 90000);

  const song = await page.evaluate(`fetch('/api/search?q=kestrel').then((r) => r.json()).then((reply) => {
    const track = reply.tracks[0];
    return { videoId: String(track.id), title: track.name, thumb: track.album_pic, channel: track.artist };
  })`);
  await inPage(`await store.startOfflineDownload(${JSON.stringify(song)});`);
  await orvel.waitFor(/POST \/offline\/download-stream 200/, 60000);
  await until('the track in the offline store', () => inPage(`return state.downloadedIds.has(${JSON.stringify(song.videoId)});`), 60000);

  await catalogue().process.stop();
  await inPage(`(await import('/scripts/player/hooks.js')).callOperation('showDownloadsTab');`);
  await until('the downloaded item', () => page.evaluate(`!!document.querySelector('#downloadQueueList .offline-item')`));
  await page.evaluate(`document.querySelector('#downloadQueueList .offline-item').click()`, { asUser: true });
  const playing = await until('the stored file playing', () => page.evaluate(`(() => {
    const audio = document.getElementById('audio');
    return audio.src.startsWith('blob:') && !audio.paused && audio.currentTime > 1
      ? { title: document.getElementById('currentTitle').textContent, time: audio.currentTime } : null;
  })()`), 30000);
  assert.equal(playing.title, song.title);
  assert.doesNotMatch(orvel.output.stderr, new RegExp(`GET /stream\\?id=${song.videoId}`), 'nothing was streamed');

  page.close();
  page = null;
  assert.ok(closeWindow(display()));
  assert.deepEqual(await orvel.exited, { code: 0, signal: null });
});
