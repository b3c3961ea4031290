// The track menu and the keyboard in Chromium, through orvel-headless in front of
// orvel-catalogue with the small demo library: Add to Queue and Play Next from a
// right-clicked row, Copy Link, the menu from the keyboard, and Space, Alt+Right
// and the arrow keys.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { searchInPage, usePlayerStack } from '../support/player-stack.mjs';

const stack = usePlayerStack();

const freshPlayer = () => stack.openFreshPage();

const rows = (page) =>
  page.$$eval('#resultsGrid .list-item', (items) => items.map((row) => row.songRecord));
const queued = (page) =>
  page.evaluate(async () =>
    (await import('/scripts/state.js')).state.queue.map((song) => song.videoId),
  );
const menuShown = (page) => page.$eval('#ctxMenu', (menu) => menu.style.display === 'block');

async function playingTitle(page, title) {
  await page.waitForFunction(
    (expected) => {
      const audio = document.getElementById('audio');
      return (
        document.getElementById('currentTitle').textContent === expected &&
        !audio.paused &&
        audio.currentTime > 0
      );
    },
    title,
    { timeout: 20000 },
  );
}

describe('track menu and keyboard', () => {
  test('Add to Queue and Play Next from a right-clicked row fill the queue; Next plays the head', async () => {
    const { page, errors } = await freshPlayer();
    await searchInPage(page, 'kestrel');
    const songs = await rows(page);
    await page.click('#resultsGrid .list-item-wrap:nth-child(2) .list-title', { button: 'right' });
    assert.equal(await menuShown(page), true);
    const box = await page.$eval('#ctxMenu', (menu) => {
      const r = menu.getBoundingClientRect();
      return [r.right, r.bottom, innerWidth, innerHeight];
    });
    assert.ok(box[0] <= box[2] - 8 && box[1] <= box[3] - 8, `inside the window: ${box}`);
    await page.click('#ctxQueue');
    assert.equal(await menuShown(page), false);
    await page.click('#resultsGrid .list-item-wrap:nth-child(3) .list-title', { button: 'right' });
    await page.click('#ctxPlayNext');
    assert.deepEqual(await queued(page), [songs[2].videoId, songs[1].videoId]);
    // The queue view shows both, Play Next's first; closing it brings the results back.
    await page.click('#queueBtn');
    await page.waitForFunction(
      () => document.querySelectorAll('#resultsGrid .queue-item').length === 2,
    );
    assert.deepEqual(
      await page.$$eval('#resultsGrid .queue-item', (items) =>
        items.map((item) => item.dataset.videoId),
      ),
      [songs[2].videoId, songs[1].videoId],
    );
    await page.click('#queueBtn');
    await page.waitForSelector('#resultsGrid .list-item');

    await page.click('#resultsGrid .list-item-wrap:nth-child(1) .list-title');
    await playingTitle(page, songs[0].title);
    await page.click('#nextBtn');
    await playingTitle(page, songs[2].title);
    assert.deepEqual(errors, []);
  });

  test('Copy Link puts the share address on the clipboard; the menu key opens the menu and Escape closes it', async () => {
    const { page, errors } = await freshPlayer();
    await page
      .context()
      .grantPermissions(['clipboard-read', 'clipboard-write'], { origin: stack.host.url });
    await searchInPage(page, 'wild');
    const [song] = await rows(page);
    await page.click('#resultsGrid .list-item .list-title', { button: 'right' });
    await page.hover('#ctxShare');
    await page.click('#ctxCopyLink');
    assert.equal(
      await page.evaluate(() => navigator.clipboard.readText()),
      `https://orvel.app/#track/${song.videoId}`,
    );
    assert.equal(await page.textContent('#toast'), 'Link copied!');
    assert.ok(
      await page.evaluate((id) => localStorage.getItem(`qen_track_${id}`), song.videoId),
      'the menu wrote the track snapshot',
    );

    await page.focus('#resultsGrid .list-item .dotted');
    await page.keyboard.press('Shift+F10');
    await page.waitForFunction(() => document.getElementById('ctxMenu').style.display === 'block');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ctxPlay');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ctxPlayNext');
    await page.keyboard.press('Escape');
    assert.equal(await menuShown(page), false);
    assert.ok(
      await page.evaluate(() => document.activeElement.classList.contains('dotted')),
      'focus went back to the row',
    );

    // Right-clicking empty space shows no menu at all.
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent('contextmenu', {
        bubbles: true,
        cancelable: true,
        clientX: 5,
        clientY: 5,
      });
      document.querySelector('.main-area').dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
    assert.deepEqual(errors, []);
  });

  test('at 480 px the menu is a bottom sheet and Share opens its submenu inside it, at the first tap', async () => {
    const { page, errors } = await freshPlayer();
    await page
      .context()
      .grantPermissions(['clipboard-read', 'clipboard-write'], { origin: stack.host.url });
    await page.setViewportSize({ width: 480, height: 800 });
    await searchInPage(page, 'wild');
    await page.click('#resultsGrid .list-item .list-title', { button: 'right' });
    await page.waitForFunction(() =>
      document
        .getElementById('ctxMenu')
        .getAnimations()
        .every((animation) => animation.playState === 'finished'),
    ); // the sheet slides up
    const box = (selector) =>
      page.$eval(selector, (element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      });
    const sheet = await box('#ctxMenu');
    assert.deepEqual(
      [sheet.left, sheet.right, sheet.bottom],
      [0, 480, 800],
      'a sheet at the bottom',
    );
    // A mouse moves onto Share, then clicks it: the submenu opens and stays open.
    await page.hover('#ctxShare');
    await page.click('#ctxShare');
    assert.equal(await page.$eval('#ctxShareSubmenu', (menu) => menu.style.display), 'block');
    const submenu = await box('#ctxShareSubmenu');
    const sheetNow = await box('#ctxMenu');
    assert.ok(
      submenu.left >= sheetNow.left &&
        submenu.right <= sheetNow.right &&
        submenu.top >= sheetNow.top &&
        submenu.bottom <= sheetNow.bottom,
      `inside the sheet: ${JSON.stringify({ submenu, sheetNow })}`,
    );
    await page.click('#ctxCopyLink');
    await page.waitForFunction(
      () => document.getElementById('toast').textContent === 'Link copied!',
    );
    assert.equal(await menuShown(page), false);
    assert.deepEqual(errors, []);
  });

  test('Space pauses and resumes, the arrows seek, Ctrl+F goes to the search box', async () => {
    const { page, errors } = await freshPlayer();
    await searchInPage(page, 'kestrel');
    const [song] = await rows(page);
    await page.click('#resultsGrid .list-item .list-title');
    await playingTitle(page, song.title);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('audio').paused);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !document.getElementById('audio').paused);
    const before = await page.evaluate(() => document.getElementById('audio').currentTime);
    await page.keyboard.press('ArrowRight');
    const after = await page.evaluate(() => document.getElementById('audio').currentTime);
    assert.ok(after >= before + 4, `${before} -> ${after}`);
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'songSearch');
    // Escape closes the dialog on top.
    await page.click('#profileBtn');
    await page.waitForFunction(() => document.getElementById('authModal').style.display !== 'none');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('authModal').style.display === 'none');
    await page.keyboard.press('Control+f');
    // In the search box Space types.
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => document.getElementById('audio').paused), false);
    assert.deepEqual(errors, []);
  });

  test('the Shortcuts tab: one row per action with its keys apart from its name, and a hint that matches the bindings', async () => {
    const { page, errors } = await freshPlayer();
    await page.click('#navSettings');
    await page.click('#settingsTabs .search-tab[data-settings-tab="shortcuts"]');
    await page.waitForSelector('#shortcutsList .shortcut-item', { state: 'visible' });
    const rowsShown = await page.$$eval('#shortcutsList .shortcut-item', (items) =>
      items.map((item) => {
        const label = item.querySelector('.shortcut-label').getBoundingClientRect();
        const keys = [...item.querySelectorAll('.shortcut-key')];
        return {
          label: item.querySelector('.shortcut-label').textContent,
          keys: keys.map((key) => key.textContent),
          gap: Math.round(keys[0].getBoundingClientRect().left - label.right),
        };
      }),
    );
    assert.deepEqual(
      rowsShown.map(({ label, keys }) => [label, keys]),
      [
        ['Add to Queue', ['Alt+Q']],
        ['Play / Pause', ['Alt+P', 'Space']],
        ['Next Track', ['Alt+Right']],
        ['Previous Track', ['Alt+Left']],
        ['Seek back 5 s', ['Left']],
        ['Seek forward 5 s', ['Right']],
        ['Search', ['Ctrl+F', '/']],
      ],
    );
    for (const row of rowsShown)
      assert.ok(row.gap >= 16, `${row.label}: name and key apart (${row.gap} px)`);
    assert.equal(
      await page.textContent('#shortcutsHint'),
      'Space, Left, Right, / work on their own while you are not typing in a field. ' +
        'To change a shortcut, click its key and press a new one with Alt, Ctrl or Shift.',
    );
    // Play / Pause moved from Space to Shift+Space: the hint no longer names Space.
    await page.click('#shortcutsList .shortcut-key >> text=Space');
    await page.keyboard.press('Shift+Space');
    await page.waitForFunction(() =>
      document.getElementById('shortcutsHint').textContent.startsWith('Left, Right, / work'),
    );
    assert.deepEqual(
      await page.$$eval('#shortcutsList .shortcut-item:nth-child(2) .shortcut-key', (keys) =>
        keys.map((key) => key.textContent),
      ),
      ['Alt+P', 'Shift+Space'],
    );
    assert.deepEqual(errors, []);
  });

  test('touch: a row swiped right joins the queue, a long press opens its menu', async () => {
    const { page, errors } = await freshPlayer();
    await page.setViewportSize({ width: 600, height: 800 });
    await searchInPage(page, 'kestrel');
    const songs = await rows(page);
    // Touches dispatched as the touch screen would send them, on the row's title.
    const touch = (selector, steps, holdMs = 0) =>
      page.evaluate(
        async ({ selector: s, steps: moves, holdMs: hold }) => {
          const target = document.querySelector(s);
          const box = target.getBoundingClientRect();
          const at = (dx) =>
            new Touch({
              identifier: 1,
              target,
              clientX: box.left + 10 + dx,
              clientY: box.top + 10,
            });
          const send = (type, dx) =>
            target.dispatchEvent(
              new TouchEvent(type, {
                bubbles: true,
                cancelable: true,
                touches: type === 'touchend' ? [] : [at(dx)],
                changedTouches: [at(dx)],
              }),
            );
          send('touchstart', 0);
          if (hold) await new Promise((resolve) => setTimeout(resolve, hold));
          for (const dx of moves) send('touchmove', dx);
          send('touchend', moves.length ? moves[moves.length - 1] : 0);
        },
        { selector, steps, holdMs },
      );

    await touch('#resultsGrid .list-item-wrap:nth-child(2) .list-title', [20, 60, 90]);
    assert.deepEqual(await queued(page), [songs[1].videoId]);
    await touch('#resultsGrid .list-item-wrap:nth-child(3) .list-title', [20, 60, 80]);
    assert.deepEqual(await queued(page), [songs[1].videoId], '80 px is not enough');
    await page.waitForFunction(() => !document.querySelector('#resultsGrid .dragging'));

    await touch('#resultsGrid .list-item-wrap:nth-child(3) .list-title', [], 700);
    await page.waitForFunction(() => document.getElementById('ctxMenu').style.display === 'block');
    assert.equal(
      await page.evaluate(async () => (await import('/scripts/state.js')).state.ctxTarget?.videoId),
      songs[2].videoId,
    );
    assert.deepEqual(errors, []);
  });
});
