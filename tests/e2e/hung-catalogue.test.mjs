// A catalogue that accepts connections and never answers (its process stopped), in
// Chromium through orvel-headless with a short answer time limit: each view says
// that it could not load, instead of loading for ever.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { searchSongs, signUpInPage, usePlayerStack } from '../support/player-stack.mjs';

const ANSWER_LIMIT_MS = 1500;
// The failure text must show within a few seconds of the host giving up.
const SHOWN_WITHIN_MS = ANSWER_LIMIT_MS + 4000;

const stack = usePlayerStack({
  hostEnv: () => ({ ORVEL_ANSWER_TIMEOUT_MS: String(ANSWER_LIMIT_MS) }),
});

const gridMessage = (page, text) =>
  page.waitForFunction(
    (t) => document.querySelector('#resultsGrid .dim-message')?.textContent === t,
    text,
    { timeout: SHOWN_WITHIN_MS },
  );

test('with the catalogue stopped, every view says it could not load within a few seconds', async () => {
  const { page, errors } = await stack.openFreshPage();
  await signUpInPage(page, `hung${process.pid % 10000}_${Date.now() % 100000}`, 'pass-Word-1234');
  // What the views will ask for, found while the catalogue still answers.
  const [song] = await searchSongs(page, 'kestrel');
  const { albumId, artist, playlistId } = await page.evaluate(async (first) => {
    const reply = await (await fetch(`/api/search?q=${encodeURIComponent(first.title)}`)).json();
    const track = reply.tracks.find((entry) => String(entry.id) === first.videoId);
    const made = await fetch('/playlists', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'Evening', username: localStorage.getItem('orvel_user') }),
    });
    const playlist = await made.json();
    // A listening history, so that the home view asks the catalogue too.
    localStorage.setItem(
      'orvel_play_history',
      JSON.stringify([{ videoId: first.videoId, title: first.title, channel: first.channel }]),
    );
    return {
      albumId: track.album_id ?? track.albumId,
      artist: track.artist,
      playlistId: playlist.id,
    };
  }, song);
  assert.ok(albumId && artist && playlistId, JSON.stringify({ albumId, artist, playlistId }));

  const catalogue = stack.catalogue.process.child;
  catalogue.kill('SIGSTOP');
  try {
    const views = [
      {
        view: 'search',
        open: () => page.fill('#songSearch', 'finch'),
        shown: () => gridMessage(page, 'Could not load search results.'),
      },
      {
        view: 'album',
        open: () => page.evaluate((id) => (window.location.hash = `#album/${id}`), albumId),
        shown: () => gridMessage(page, 'Could not load album tracks.'),
      },
      {
        view: 'artist',
        open: () =>
          page.evaluate(
            (name) => (window.location.hash = `#artist/${encodeURIComponent(name)}`),
            artist,
          ),
        shown: () => gridMessage(page, 'Could not load artist.'),
      },
      {
        view: 'library',
        open: () => page.click('#navLibrary'),
        shown: () =>
          page.waitForFunction(
            () =>
              document.getElementById('toast')?.textContent === 'Could not load your playlists.' &&
              document.querySelector('#resultsGrid > .dim-message')?.textContent ===
                'Could not load your playlists. Your downloads are below.' &&
              document.querySelector('#resultsGrid .offline-downloads') !== null,
            null,
            { timeout: SHOWN_WITHIN_MS },
          ),
      },
      {
        view: 'playlist',
        open: () =>
          page.evaluate(async (id) => {
            const { openPlaylist } = await import('/scripts/library/playlist-view.js');
            openPlaylist(id);
          }, playlistId),
        shown: () => gridMessage(page, 'Could not load this playlist.'),
      },
      {
        view: 'home',
        open: () => page.click('#navHome'),
        shown: () =>
          page.waitForFunction(
            () =>
              [...document.querySelectorAll('#resultsGrid .dim-message')].some((line) =>
                line.textContent.startsWith('Could not load recommendations.'),
              ),
            null,
            { timeout: SHOWN_WITHIN_MS },
          ),
      },
    ];
    for (const { view, open, shown } of views) {
      await open();
      await shown().catch(async (error) =>
        assert.fail(
          `${view}: ${error.message}\ngrid: ${await page.$eval('#resultsGrid', (grid) => grid.textContent.slice(0, 200))}`,
        ),
      );
    }
  } finally {
    catalogue.kill('SIGCONT');
  }
  assert.equal(
    (await page.evaluate(() => localStorage.getItem('orvel_user'))) !== null,
    true,
    'a catalogue that does not answer does not sign the user out',
  );
  assert.deepEqual(errors, []);
});
