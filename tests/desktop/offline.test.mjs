// The offline store in the real window: a track downloaded into WebKit's IndexedDB plays from it
// after the catalogue has stopped, started from the downloads screen as a user would.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  closeWindow,
  pageWired,
  signUpInWindow,
  until,
  useWindowWithPage,
  useXvfb,
} from '../support/desktop.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);
let page;

const inPage = (body) =>
  page.evaluate(
    `(async () => {
  const { state } = await import('/scripts/state.js');
  const store = await import('/scripts/library/offline.js');
  ${body}
})()`,
    { asUser: true },
  );

test('a downloaded track plays in the window with the catalogue stopped', async () => {
  let orvel;
  ({ orvel, page } = await openWindowWithPage({
    name: 'desktop-offline',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
  }));
  await pageWired(page);
  await signUpInWindow(page, `offwin${Date.now() % 100000}`);

  const song =
    await page.evaluate(`fetch('/api/search?q=kestrel').then((r) => r.json()).then((reply) => {
    const track = reply.tracks[0];
    return { videoId: String(track.id), title: track.name, thumb: track.album_pic, channel: track.artist };
  })`);
  await inPage(`await store.startOfflineDownload(${JSON.stringify(song)});`);
  await orvel.waitFor(/POST \/offline\/download-stream 200/, 60000);
  await until(
    'the track in the offline store',
    () => inPage(`return state.downloadedIds.has(${JSON.stringify(song.videoId)});`),
    60000,
  );

  await catalogue().process.stop();
  await inPage(`(await import('/scripts/library/offline-ui.js')).showDownloadsTab();`);
  await until('the downloaded item', () =>
    page.evaluate(`!!document.querySelector('#downloadQueueList .offline-item')`),
  );
  await page.evaluate(`document.querySelector('#downloadQueueList .offline-item').click()`, {
    asUser: true,
  });
  const playing = await until(
    'the stored file playing',
    () =>
      page.evaluate(`(() => {
    const audio = document.getElementById('audio');
    return audio.src.startsWith('blob:') && !audio.paused && audio.currentTime > 1
      ? { title: document.getElementById('currentTitle').textContent, time: audio.currentTime } : null;
  })()`),
    30000,
  );
  assert.equal(playing.title, song.title);
  assert.doesNotMatch(
    orvel.output.stderr,
    new RegExp(`GET /stream\\?id=${song.videoId}`),
    'nothing was streamed',
  );

  assert.ok(closeWindow(display()));
  assert.deepEqual(await orvel.exited, { code: 0, signal: null });
});
