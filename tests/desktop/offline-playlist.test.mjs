// A playlist saved for offline from its menu in the real window at its start size, as a user would:
// right-click its card in the Library, "Save for offline", watch the Downloads list fill; the storage
// figure in the settings is what the stored copies take, with no "free" figure WebKit cannot give;
// then, with the catalogue stopped, the open playlist plays from the store, first row and Next.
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
  xdotool,
} from '../support/desktop.mjs';
import { clickOn, grabWindow, pointOf, windowIdOf } from '../support/window-input.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

const inPage = (page, body) =>
  page.evaluate(
    `(async () => {
  const { state } = await import('/scripts/state.js');
  ${body}
})()`,
    { asUser: true },
  );

const playingFromStore = (page, title) =>
  until(
    `"${title}" playing from the store`,
    () =>
      page.evaluate(`(() => {
    const audio = document.getElementById('audio');
    return document.getElementById('currentTitle').textContent === ${JSON.stringify(title)} &&
      audio.src.startsWith('blob:') && !audio.paused && audio.currentTime > 0.5;
  })()`),
    30000,
  );

test('a playlist saved for offline from its menu plays in the window with the catalogue stopped', async () => {
  const { orvel, page } = await openWindowWithPage({
    name: 'desktop-offline-playlist',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
  });
  await pageWired(page);
  await signUpInWindow(page, `offpl${Date.now() % 100000}`);
  assert.deepEqual(await page.evaluate('[innerWidth, innerHeight]'), [1024, 768]);

  // A playlist of two songs, made through the catalogue as the page's own dialogs would.
  const songs = await inPage(
    page,
    `const reply = await (await fetch('/api/search?q=a')).json();
  const songs = reply.tracks.slice(0, 2).map((t) => ({ videoId: String(t.id), title: t.name, thumb: t.album_pic, channel: t.artist, duration: t.duration_formatted }));
  const { createPlaylist } = await import('/scripts/library/playlist-actions.js');
  const { postPlaylistSong } = await import('/scripts/library/playlist-data.js');
  const playlist = await createPlaylist('Offline mix');
  for (const song of songs) await postPlaylistSong(playlist.id, song);
  return songs;`,
  );
  assert.equal(songs.length, 2);

  await clickOn(page, display(), '#navLibrary');
  const card = '#resultsGrid .song-card[data-playlist-id]:not([data-playlist-id="liked"])';
  await until('the playlist card', () =>
    page.evaluate(
      `[...document.querySelectorAll(${JSON.stringify(card)})].some((c) => c.textContent.includes('Offline mix'))`,
    ),
  );
  const cardOfMix = `${card}[data-playlist-id="${await page.evaluate(
    `[...document.querySelectorAll(${JSON.stringify(card)})].find((c) => c.textContent.includes('Offline mix')).dataset.playlistId`,
  )}"]`;
  const [x, y] = await until('the card on screen', () => pointOf(page, cardOfMix));
  xdotool(
    display(),
    'mousemove',
    '--window',
    windowIdOf(display()),
    String(x),
    String(y),
    'click',
    '3',
  );
  await until('the playlist menu', () =>
    page.evaluate(`document.getElementById('playlistCtxMenu').style.display === 'block'`),
  );
  await clickOn(page, display(), '#playlistCtxSaveOffline');
  await until(
    'both songs stored',
    () => inPage(page, `return state.downloadedIds.size;`),
    90000,
    (size) => size === 2,
  );
  assert.deepEqual(
    (await inPage(page, `return [...state.downloadedIds].sort();`)).sort(),
    songs.map((song) => song.videoId).sort(),
  );

  // The storage figure: the sum of the stored files, and no free figure WebKit has no estimate for.
  const stored = await inPage(
    page,
    `const db = await import('/scripts/library/offline-db.js');
  const { formatBytes } = await import('/scripts/library/offline-data.js');
  const files = await db.dbGetAll('files');
  const estimate = await navigator.storage?.estimate?.().catch(() => null);
  return { text: formatBytes(files.reduce((sum, file) => sum + file.data.size, 0)), quota: estimate?.quota ?? null };`,
  );
  await clickOn(page, display(), '#navSettings');
  await clickOn(page, display(), '[data-settings-tab="audio"]');
  const figure = await until('the storage figure', () =>
    page.evaluate(`(() => {
    const text = document.getElementById('offlineStorageInfo').textContent;
    return text.startsWith(${JSON.stringify(stored.text)}) ? text : null;
  })()`),
  );
  if (stored.quota > 0) assert.match(figure, / used \u00b7 .+ free$/);
  else assert.equal(figure, `${stored.text} used`);
  assert.doesNotMatch(figure, /\b0 B free/);
  grabWindow(display(), 'offline-playlist-storage');

  // The playlist opens while the catalogue answers; then it stops, and the playlist plays on.
  await clickOn(page, display(), '#navLibrary');
  await clickOn(page, display(), cardOfMix);
  await until('the playlist view', () =>
    page.evaluate(`document.querySelectorAll('#resultsGrid .list-item').length === 2`),
  );
  await catalogue().process.stop();
  await clickOn(page, display(), '#resultsGrid .list-item .list-title');
  await playingFromStore(page, songs[0].title);
  await clickOn(page, display(), '#nextBtn');
  await playingFromStore(page, songs[1].title);
  assert.doesNotMatch(orvel.output.stderr, /GET \/stream\?id=/, 'nothing was streamed');
  grabWindow(display(), 'offline-playlist-playing');

  assert.ok(closeWindow(display()));
  assert.deepEqual(await orvel.exited, { code: 0, signal: null });
});
