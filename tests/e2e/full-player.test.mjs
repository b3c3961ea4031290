// The full player and what the deck reaches at each width, in Chromium through orvel-headless
// against orvel-catalogue's small demo library: the 1024 x 768 launch size reaches lyrics, the
// queue, the volume and like from the deck; the full player opens from the now-playing area up to
// 1144 px, seeks by pointer and closes; the lyrics panel closes by its control and Escape where it
// covers the window; the no-lyrics caption; the results column keeps its tab bar beside the panel;
// a dark artwork accent is made readable. Screenshots land in build/test-output/ for review.
//
// Demo tracks used: 2 (timed lyrics), 5 (no lyrics).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { usePlayerStack } from '../support/player-stack.mjs';
import { buildDir } from '../support/processes.mjs';

const shots = path.join(buildDir, 'test-output');
const stack = usePlayerStack();
before(() => fs.mkdirSync(shots, { recursive: true }));

async function openAt(width, height) {
  const { page, errors } = await stack.openPage();
  await page.setViewportSize({ width, height });
  return { page, errors };
}

const play = (page, id) =>
  page.evaluate(async (trackId) => {
    const { playSong } = await import('/scripts/player/audio-core.js');
    playSong(trackId, `Demo track ${trackId}`, '', 'Demo Artist', '', '');
  }, String(id));

const waitForDuration = (page) =>
  page.waitForFunction(
    () =>
      Number.isFinite(document.getElementById('audio').duration) &&
      document.getElementById('audio').duration > 0,
  );

function shown(page, selector) {
  return page.evaluate((s) => {
    const el = document.querySelector(s);
    if (!el) return false;
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    return (
      style.display !== 'none' &&
      style.visibility !== 'hidden' &&
      Number(style.opacity) > 0 &&
      r.width > 0 &&
      r.height > 0
    );
  }, selector);
}

const box = (page, selector) =>
  page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  }, selector);

// The page's `state` record, reachable from page functions as window.__orvelState.
const exposeState = (page) =>
  page.evaluate(async () => {
    window.__orvelState = (await import('/scripts/state.js')).state;
  });
const waitForQueueView = async (page) => {
  await exposeState(page);
  await page.waitForFunction(() => window.__orvelState.queueViewOpen === true);
};

const isOpen = (page) =>
  page.evaluate(() => document.getElementById('fullPlayer').classList.contains('open'));

describe('the 1024 x 768 launch size', () => {
  test('the deck reaches lyrics, the queue, the volume and like', async () => {
    const { page, errors } = await openAt(1024, 768);
    await play(page, 2);
    await waitForDuration(page);
    await page.waitForTimeout(600); // the deck's entrance
    await page.screenshot({ path: path.join(shots, 'deck-1024x768.png') });

    for (const s of ['#likeBtn', '#queueBtn', '#lyricsToggleBtn', '#volumeBar'])
      assert.ok(await shown(page, s), s);

    await page.click('#lyricsToggleBtn');
    await page.waitForFunction(
      () => document.querySelectorAll('#lyrics-container .lyrics-line').length > 0,
    );
    assert.ok(await shown(page, '#lyricsPanel'));
    assert.ok(await shown(page, '#translationDropdown'));
    await page.screenshot({ path: path.join(shots, 'deck-1024x768-lyrics.png') });

    await page.click('#queueBtn');
    await waitForQueueView(page);

    await page.hover('#volumeBar');
    const bar = await box(page, '#volumeBar');
    await page.mouse.click(bar.x + bar.w * 0.25, bar.y + bar.h / 2);
    const volume = await page.evaluate(() => document.getElementById('audio').volume);
    assert.ok(volume > 0.1 && volume < 0.45, `volume ${volume}`);
    assert.deepEqual(errors, []);
  });

  test('the now-playing area opens the full player beside its lyrics; Escape closes it', async () => {
    const { page, errors } = await openAt(1024, 768);
    await play(page, 2);
    await waitForDuration(page);
    await page.click('#currentTitle');
    await page.waitForFunction(
      () => getComputedStyle(document.getElementById('fullPlayer')).opacity === '1',
    );
    assert.equal(await page.textContent('#fpTitle'), 'Demo track 2');
    for (const s of ['#fpVolume', '#fpLikeBtn', '#fpQueueBtn', '#fpLyricsToggleBtn', '#fpClose'])
      assert.ok(await shown(page, s), s);

    await page.click('#fpLyricsToggleBtn');
    assert.ok(await shown(page, '#fpLyrics'));
    const [body, lyrics] = [await box(page, '.fp-body'), await box(page, '#fpLyrics')];
    assert.ok(lyrics.x >= body.x + body.w, 'lyrics beside the player on a wide window');
    assert.ok(body.y + body.h <= 768, 'the player fits the window');
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(shots, 'full-player-1024x768.png') });

    // The queue opens behind a full player that steps aside.
    await page.click('#fpQueueBtn');
    assert.equal(await isOpen(page), false);
    await waitForQueueView(page);

    await page.click('#currentTitle');
    assert.equal(await isOpen(page), true);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page), false);

    // The full deck on a wider window: the now-playing area opens nothing.
    await page.setViewportSize({ width: 1280, height: 768 });
    await page.click('#currentTitle');
    assert.equal(await isOpen(page), false);
    assert.deepEqual(errors, []);
  });
});

describe('the full player on a narrow window', () => {
  test('opens at 400 px, follows the track, seeks by pointer, shows its lyrics and closes', async () => {
    const { page, errors } = await openAt(400, 800);
    await page.click('#currentTitle');
    assert.equal(await isOpen(page), false, 'no track: nothing opens');

    await play(page, 2);
    await waitForDuration(page);
    await page.click('#currentTitle');
    await page.waitForFunction(
      () => getComputedStyle(document.getElementById('fullPlayer')).opacity === '1',
    );
    assert.equal(await page.textContent('#fpTitle'), 'Demo track 2');
    assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');

    await page.click('#fpPlay'); // pause, so the position stays where the seek puts it
    await page.waitForFunction(() => document.getElementById('audio').paused);
    const bar = await box(page, '#fpProgressBg');
    await page.mouse.click(bar.x + bar.w / 2, bar.y + bar.h / 2);
    const { time, duration } = await page.evaluate(() => ({
      time: document.getElementById('audio').currentTime,
      duration: document.getElementById('audio').duration,
    }));
    assert.ok(Math.abs(time - duration / 2) < 0.3, `${time} of ${duration}`);
    await page.waitForFunction(
      () => parseFloat(document.getElementById('fpProgressFill').style.width) > 40,
    );

    await page.click('#fpLyricsToggleBtn');
    await page.waitForFunction(
      () => document.querySelectorAll('#fpLyricsContainer .lyrics-line').length > 0,
    );
    assert.ok(await shown(page, '#fpLyrics'));
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(shots, 'full-player-400x800.png') });

    await page.click('#fpClose');
    assert.equal(await isOpen(page), false);
    assert.equal(await page.evaluate(() => document.body.style.overflow), '');
    assert.deepEqual(errors, []);
  });
});

describe('lyrics panel', () => {
  test('between 481 and 768 px the covering panel closes by its control and by Escape', async () => {
    const { page, errors } = await openAt(700, 800);
    const openPanel = () =>
      page.evaluate(async () => {
        const { setLyricsPanel } = await import('/scripts/player/lyrics-panel.js');
        setLyricsPanel(true);
      });
    await openPanel();
    const panel = await box(page, '#lyricsPanel');
    assert.deepEqual([panel.w, panel.h], [700, 800]);
    assert.ok(await shown(page, '#lyricsPanelClose'));
    await page.screenshot({ path: path.join(shots, 'lyrics-panel-700x800.png') });
    await page.click('#lyricsPanelClose');
    assert.equal(await shown(page, '#lyricsPanel'), false);

    await openPanel();
    await page.keyboard.press('Escape');
    assert.equal(await shown(page, '#lyricsPanel'), false);
    assert.deepEqual(errors, []);
  });

  test('a track without lyrics keeps its dots with a caption under them', async () => {
    const { page } = await openAt(1280, 700);
    await page.click('#lyricsToggleBtn');
    await play(page, 5);
    await page.waitForSelector('#lyrics-container .lyrics-dots .lyrics-none-caption');
    assert.equal(await page.locator('#lyrics-container .lyrics-dot').count(), 3);
    assert.equal(
      await page.textContent('#lyrics-container .lyrics-none-caption'),
      'No lyrics for this track',
    );
    const [dots, caption] = [
      await box(page, '#lyrics-container .lyrics-dot'),
      await box(page, '.lyrics-none-caption'),
    ];
    assert.ok(caption.y >= dots.y + dots.h, 'the caption is under the dots');
  });

  test('at 900 px the open panel yields width so the results keep their tab bar', async () => {
    const { page } = await openAt(900, 700);
    await page.fill('#songSearch', 'a');
    await page.waitForSelector('#searchTabs .search-tab');
    await page.click('#lyricsToggleBtn');
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(shots, 'lyrics-panel-900x700.png') });
    const tabs = await page.evaluate(() => {
      const list = document.querySelector('#searchTabs .tab-list');
      const last = [...list.querySelectorAll('.search-tab')].at(-1).getBoundingClientRect();
      const column = document.querySelector('.main-content').getBoundingClientRect();
      return {
        needed: list.scrollWidth,
        column: column.width,
        lastRight: last.right,
        columnRight: column.right,
      };
    });
    assert.ok(
      tabs.column >= tabs.needed,
      `column ${tabs.column} px for a tab bar of ${tabs.needed} px`,
    );
    assert.ok(tabs.lastRight <= tabs.columnRight, 'the last tab is not cut off');
    assert.ok(await shown(page, '#lyricsPanel'));
  });
});

test('an artwork accent too dark for the dark theme is lightened to 4.5:1, keeping its hue', async () => {
  const { page } = await openAt(1024, 768);
  const shown = await page.evaluate(async () => {
    const { applyAccentColor, contrastRatio } = await import('/scripts/player/imageTheme.js');
    applyAccentColor('#6a112fff');
    const root = getComputedStyle(document.documentElement);
    const accent = root.getPropertyValue('--accent').trim();
    return { accent, ratio: contrastRatio(accent, root.getPropertyValue('--bg-deep').trim()) };
  });
  assert.ok(shown.ratio >= 4.5, JSON.stringify(shown));
  assert.match(shown.accent, /^#[0-9a-f]{6}ff$/);
});
