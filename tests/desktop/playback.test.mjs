// The real desktop window under Xvfb plays music: a search typed into the header field and a click on the
// first result start the track from its DASH manifest; near its end, the next track of the results stands
// by on the page's second audio element, and at the end it takes over with no gap: it starts before the
// first has run out, the first plays to its end, and the element that played stands by for the track after.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { recordElementSwitch, secondBeganBeforeFirstEnded } from '../support/element-switch.mjs';
import {
  clickFirstResult,
  closeWindow,
  searchInWindow,
  until,
  useWindowWithPage,
  useXvfb,
} from '../support/desktop.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

// Runs in the page: the track standing by once it can start and the page's element plays, else null. The
// next track stands by in the last seconds of the playing one: a track that has played a second is moved
// to eight seconds before its end.
const standingBy = `(async () => {
  const { standbyState } = await import('/scripts/player/standby.js');
  const { state } = await import('/scripts/state.js');
  const standing = standbyState();
  const audio = document.getElementById('audio');
  if (audio.paused || audio.currentTime < 1) return null;
  if (audio.duration - audio.currentTime > 8.5) audio.currentTime = audio.duration - 8;
  if (!standing?.ready) return null;
  return { next: standing.id, playing: state.currentSongId, role: standing.element.dataset.role || '' };
})()`;

test('a clicked search result plays to its end and the next one follows with no gap, from the element it stood by on', async () => {
  const { orvel, page } = await openWindowWithPage({
    name: 'desktop-playback',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
  });
  const windowId = await searchInWindow(orvel, display(), 'kestrel');
  clickFirstResult(display(), windowId);
  const [, firstId] = await orvel.waitFor(/GET \/stream\?id=(\S+)&format=flac 200/, 30000);
  const standing = await until(
    'the next track standing by',
    () => page.evaluate(standingBy),
    30000,
  );
  assert.equal(standing.playing, firstId);
  assert.notEqual(standing.next, firstId);

  // Both elements' "playing" and "ended" logged; then the first track runs out.
  await page.evaluate(`(() => {
    (${recordElementSwitch})();
    const audio = document.getElementById('audio');
    audio.currentTime = audio.duration - 1.5;
  })()`);
  const switched = await until(
    'the switch to the next track',
    () =>
      page.evaluate(`(async () => {
    const { state } = await import('/scripts/state.js');
    const audio = document.getElementById('audio');
    if (!window.switchLog.includes('ended first') || audio.currentTime < 0.5) return null;
    return { role: audio.dataset.role, paused: audio.paused, id: state.currentSongId, log: window.switchLog,
      title: document.getElementById('currentTitle').textContent, rowTitles: [...document.querySelectorAll('#resultsGrid .list-item')]
        .filter((row) => row.dataset.videoId === state.currentSongId).map((row) => row.querySelector('.list-title').textContent) };
  })()`),
    30000,
  );
  assert.deepEqual([switched.role, switched.paused, switched.id], ['second', false, standing.next]);
  assert.ok(
    switched.rowTitles.includes(switched.title),
    `the deck names the new track: ${JSON.stringify(switched)}`,
  );
  assert.ok(
    secondBeganBeforeFirstEnded(switched.log),
    `the next track began before the first ran out: ${switched.log.join(', ')}`,
  );

  // The element that played now holds the track after the next one.
  const after = await until('the track after standing by', () => page.evaluate(standingBy), 30000);
  assert.deepEqual([after.role, after.playing], ['first', standing.next]);
  assert.notEqual(after.next, standing.next);

  assert.ok(closeWindow(display()));
  const { code, signal } = await orvel.exited;
  assert.deepEqual([code, signal], [0, null]);
});
