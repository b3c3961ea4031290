// The real window keeps the last track and the queue across a restart: its cookies live on disk in the
// profile. A track is played from the search results, moved to a known second, paused and a second
// track queued; after closing and starting again the deck shows that track paused at that second, and
// the queue holds the queued track.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  clickFirstResult,
  closeWindow,
  searchInWindow,
  startDesktop,
  useXvfb,
} from '../support/desktop.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

const deck = `import('/scripts/state.js').then(({ state }) => {
  const audio = document.getElementById('audio');
  return {
    id: state.currentSongId, title: document.getElementById('currentTitle').textContent,
    time: document.getElementById('currentTime').textContent, paused: audio.paused, second: audio.currentTime,
    ready: audio.readyState >= 1, queue: state.queue.map((song) => song.videoId),
  };
})`;

async function waitForDeck(page, predicate, what) {
  for (let i = 0; i < 300; i++) {
    const now = await page.evaluate(deck);
    if (predicate(now)) return now;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`the deck never showed ${what}: ${JSON.stringify(await page.evaluate(deck))}`);
}

test('the last track, paused at its second, and the queue come back after a restart', async () => {
  const home = tempDir('desktop-restart');
  const port = await freePort(); // the same origin in both runs, as the fixed port gives users
  const start = async () => {
    const inspector = await freePort();
    const orvel = startDesktop(display(), {
      HOME: home,
      ORVEL_PORT: String(port),
      ORVEL_CATALOGUE_URL: catalogue().url,
      ...inspectorEnv(inspector),
    });
    return { orvel, inspector };
  };
  let run = await start();
  try {
    await run.orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const windowId = await searchInWindow(run.orvel, display(), 'kestrel');
    clickFirstResult(display(), windowId);
    const [, playedId] = await run.orvel.waitFor(/GET \/stream\?id=(\S+)&format=flac 200/, 30000);
    let page = await connectToWindowPage(run.inspector);
    const playing = await waitForDeck(
      page,
      (d) => d.id === playedId && !d.paused && d.second > 0.3 && d.ready,
      'the track playing',
    ).catch((error) => {
      console.error(run.orvel.output.stderr.split('\n').slice(-40).join('\n'));
      throw error;
    });
    assert.equal(playing.id, playedId);

    // The pause button, a known second inside the track, and a second result queued.
    await page.evaluate(`document.getElementById('pauseBtn').click()`);
    const target = await page.evaluate(
      `(() => { const a = document.getElementById('audio'); a.currentTime = Math.min(7.25, a.duration / 2); return a.currentTime; })()`,
    );
    const queuedId =
      await page.evaluate(`Promise.all([import('/scripts/state.js'), import('/scripts/queue/queue-manager.js')]).then(([{ state }, queue]) => {
      const song = state.currentSearchList.find((s) => s.videoId !== state.currentSongId);
      queue.addToQueue(song);
      return song.videoId;
    })`);
    const paused = await waitForDeck(
      page,
      (d) => d.paused && Math.abs(d.second - target) < 0.5,
      'the pause at the second',
    );
    assert.ok(Math.abs(paused.second - target) < 0.5, `paused at ${paused.second}, not ${target}`);
    page.close();
    assert.ok(closeWindow(display()));
    assert.deepEqual(await run.orvel.exited, { code: 0, signal: null });
    assert.ok(
      fs.existsSync(`${home}/data/orvel/cookies.sqlite`),
      'the cookie store is a file in the profile',
    );

    run = await start();
    page = await connectToWindowPage(run.inspector);
    await waitForDeck(
      page,
      (d) => d.id === playedId && d.ready && d.paused && Math.abs(d.second - target) < 0.5,
      'the restored track',
    );
    // It stays there: the restore never starts playback by itself.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const restored = await page.evaluate(deck);
    assert.equal(restored.paused, true);
    assert.ok(Math.abs(restored.second - target) < 0.5, `at ${restored.second}, not ${target}`);
    assert.equal(restored.title, playing.title);
    assert.equal(restored.time, `0:0${Math.floor(target)}`);
    assert.deepEqual(restored.queue, [queuedId]);
    page.close();
    assert.ok(closeWindow(display()));
    assert.deepEqual(await run.orvel.exited, { code: 0, signal: null });
  } finally {
    await run.orvel.stop('SIGKILL');
    await removeTempDir(home);
  }
});
