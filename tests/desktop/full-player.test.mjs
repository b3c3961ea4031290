// The deck, the full player and lyrics translation in the real window under Xvfb at its 1024 x 768
// launch size, driven by the pointer and keyboard as a user would (xdotool), against the small demo
// catalogue: the deck reaches lyrics, the queue and the volume; the now-playing area opens the full
// player, which seeks by pointer and closes with its button and with Escape; the lyrics selector
// translates Spanish lyrics to English and back. Screenshots of each state go to build/test-output/.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { until, useWindowWithPage, useXvfb } from '../support/desktop.mjs';
import {
  chooseInSelect,
  clickOn,
  grabWindow,
  pointOf,
  pressKeys,
  searchFor,
  stateField,
  untilShown,
} from '../support/window-input.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

let page;
// One window for the file, opened by the first test, with the results of a search typed into it.
let opening;
const openWindow = () =>
  (opening ??= (async () => {
    ({ page } = await openWindowWithPage({
      name: 'desktop-full-player',
      env: { ORVEL_CATALOGUE_URL: catalogue().url },
    }));
    await until(
      'the page to be wired',
      () => page.evaluate(`document.getElementById('songSearch').placeholder !== ''`),
      60000,
    );
    await searchFor(page, display(), 'kestrel');
    await until('the result rows', () =>
      page.evaluate(`document.querySelectorAll('#resultsGrid .list-item').length > 1`),
    );
  })());

const click = (selector, options) => clickOn(page, display(), selector, options);
const fullPlayerOpen = () =>
  page.evaluate(`document.getElementById('fullPlayer').classList.contains('open')`);
const lyricsPanelOpen = () =>
  page.evaluate(`!document.getElementById('lyricsPanel').classList.contains('closed')`);
const audio = () =>
  page.evaluate(`(() => { const a = document.getElementById('audio');
  return { paused: a.paused, time: a.currentTime, duration: a.duration, volume: a.volume }; })()`);

// Where the lyrics column appears beside the results at this size.
const lyricsColumn = [648, 160, 340, 400];

test('at 1024 x 768 the deck reaches lyrics, the queue and the volume; the full player seeks and closes by button and Escape', async () => {
  await openWindow();
  assert.deepEqual(await page.evaluate(`[innerWidth, innerHeight]`), [1024, 768]);
  await click('#resultsGrid .list-item');
  await until('the track to play', async () => (await audio()).time > 0.2);
  // Paused from here on, so that the short demo track does not end while the test goes on.
  await click('#pauseBtn');
  await until('the pause', async () => (await audio()).paused, 5000);

  // Every control of the deck's right group is on screen and is what the pointer finds there.
  for (const selector of ['#likeBtn', '#queueBtn', '#lyricsToggleBtn', '#volumeBar']) {
    assert.ok(await pointOf(page, selector), `${selector} can be clicked`);
  }

  // One click opens the lyrics panel. Under load WebKit may paint it a second or more later: the
  // page's state is checked first, then the screen.
  const withoutLyrics = grabWindow(display(), 'window-1024x768-playing');
  await click('#lyricsToggleBtn');
  await until('the lyrics panel after one click', lyricsPanelOpen, 5000);
  await until('timed lyric lines', () =>
    page.evaluate(`document.querySelectorAll('#lyrics-container .lyrics-line').length > 0`),
  );
  await untilShown(display(), 'window-1024x768-lyrics', withoutLyrics, lyricsColumn);

  await click('#queueBtn');
  await until('the queue view', () => stateField(page, 'queueViewOpen'), 5000);
  grabWindow(display(), 'window-1024x768-queue');
  await click('#queueBtn');
  await until('the results again', async () => !(await stateField(page, 'queueViewOpen')), 5000);

  await click('#volumeBar', { fx: 0.25 });
  await until(
    'the volume to follow the slider',
    async () => {
      const { volume } = await audio();
      return volume > 0.1 && volume < 0.45;
    },
    5000,
  );

  // The now-playing area opens the full player over the window.
  const beforeFullPlayer = grabWindow(display(), 'window-1024x768-before-full-player');
  await click('#currentTitle');
  await until('the full player', fullPlayerOpen, 5000);
  assert.equal(
    await page.evaluate(`document.getElementById('fpTitle').textContent`),
    await page.evaluate(`document.getElementById('currentTitle').textContent`),
  );
  await untilShown(
    display(),
    'window-1024x768-full-player',
    beforeFullPlayer,
    [0, 0, 1024, 600],
    8,
  );

  // Its bar seeks by pointer, and its play button plays and pauses.
  const seeksTo = (fraction) =>
    until(
      `the seek to ${fraction} of the track`,
      async () => {
        const { time, duration } = await audio();
        return Math.abs(time - duration * fraction) < 0.5;
      },
      5000,
    );
  await click('#fpProgressBg', { fx: 0.1 });
  await seeksTo(0.1);
  await click('#fpPlay');
  await until('the track to play again', async () => !(await audio()).paused, 5000);
  await click('#fpPlay');
  await until('the pause from the full player', async () => (await audio()).paused, 5000);
  await click('#fpProgressBg', { fx: 0.5 });
  await seeksTo(0.5);

  await click('#fpClose');
  await until(
    'the full player to close by its button',
    async () => !(await fullPlayerOpen()),
    5000,
  );

  await click('#currentTitle');
  await until('the full player again', fullPlayerOpen, 5000);
  const opened = await untilShown(
    display(),
    'window-1024x768-full-player-again',
    beforeFullPlayer,
    [0, 0, 1024, 600],
    8,
  );
  pressKeys(display(), 'Escape');
  await until('Escape to close the full player', async () => !(await fullPlayerOpen()), 5000);
  await untilShown(display(), 'window-1024x768-after-escape', opened, [0, 0, 1024, 600], 8);
  assert.ok(await lyricsPanelOpen(), 'the lyrics panel under it stays open');
});

test('the lyrics selector in the window translates Spanish lyrics to English and back to the original', async () => {
  await openWindow();
  if (await fullPlayerOpen()) pressKeys(display(), 'Escape');
  await until('the full player to be closed', async () => !(await fullPlayerOpen()), 5000);
  await searchFor(page, display(), 'kestrel'); // the results, whatever the test before left
  // The demo track whose lyrics the catalogue marks as Spanish, clicked in the results.
  const spanishId = await page.evaluate(`(async () => {
    const reply = await (await fetch('/api/search?q=kestrel')).json();
    for (const track of reply.tracks) {
      const lyrics = await fetch('/api/lyrics?id=' + track.id);
      if (lyrics.ok && (await lyrics.json()).language === 'spa') return String(track.id);
    }
    return null;
  })()`);
  assert.ok(spanishId, 'the demo has Spanish lyrics');
  await click(`#resultsGrid .list-item[data-video-id="${spanishId}"]`);
  if (!(await lyricsPanelOpen())) await click('#lyricsToggleBtn');
  await until('the detected language', () =>
    page.evaluate(`document.getElementById('translationDropdown')?.value === 'Spanish'`),
  );
  // Paused, so that the sung line stays put (the screen then changes only by the choice) and the
  // short demo track does not end meanwhile.
  await until('the track to play', async () => !(await audio()).paused);
  await click('#pauseBtn');
  await until('the pause', async () => (await audio()).paused, 5000);
  await new Promise((resolve) => setTimeout(resolve, 600)); // the last line's highlight settles
  const lines = () =>
    page.evaluate(
      `[...document.querySelectorAll('#lyrics-container .lyrics-line')].map((line) => line.textContent)`,
    );
  const original = await lines();
  assert.ok(original.length > 2, original.join(' / '));
  const spanishShown = grabWindow(display(), 'window-1024x768-spanish');

  const choose = (name) => chooseInSelect(page, display(), '#translationDropdown', name);
  await choose('English');
  const english = await until(
    'the English lines',
    async () => {
      const shown = await lines();
      return shown.join('\n') !== original.join('\n') ? shown : null;
    },
    60000,
  );
  assert.equal(english.length, original.length, 'one line for each line');
  assert.ok(
    english.some((line) => /\b(the|my|you|we|of|in|to|me)\b/i.test(line)),
    english.join(' / '),
  );
  const translated = await untilShown(
    display(),
    'window-1024x768-translated',
    spanishShown,
    lyricsColumn,
  );

  await choose('Original');
  await until(
    'the original lines',
    async () => (await lines()).join('\n') === original.join('\n'),
    10000,
  );
  await untilShown(display(), 'window-1024x768-original', translated, lyricsColumn);
});
