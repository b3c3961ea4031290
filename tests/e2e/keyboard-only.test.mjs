// The player with the keyboard alone, in Chromium through orvel-headless in front of
// orvel-catalogue with the small demo library: focus goes rail, header, results, deck
// (the order of the layout); search, play, pause, next, the queue, a track menu and
// Add to Queue without the mouse; the seek bar and volume as sliders, tab bars with
// the arrow keys, a dialog that holds the focus and gives it back; a playlist's More
// menu and its Edit dialog's image chooser, and the queue reordered without a drag.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { signUpInPage, usePlayerStack } from '../support/player-stack.mjs';

const stack = usePlayerStack();

const freshPlayer = () => stack.openFreshPage();

// What has the focus: its id, else its classes.
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element.id || `.${[...element.classList].join('.')}`;
  });

// Presses Tab (Shift+Tab when `back`) until `matches(focus)` holds; answers the focus stops passed.
async function tabUntil(page, matches, { back = false, limit = 60 } = {}) {
  const passed = [];
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const stop = await focused(page);
    passed.push(stop);
    if (
      await page.evaluate(
        (source) => new Function('element', `return ${source}`)(document.activeElement),
        matches,
      )
    )
      return passed;
  }
  throw new Error(`focus never reached ${matches}; passed ${passed.join(', ')}`);
}

const isId = (id) => `element.id === ${JSON.stringify(id)}`;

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

// The queue's order, the focused row's place and what the announcer said.
const queueNow = (page) =>
  page.evaluate(() => {
    const rows = [...document.querySelectorAll('#resultsGrid .queue-item')];
    const active = document.activeElement;
    return {
      order: rows.map((row) => row.dataset.videoId),
      focusRow: rows.findIndex((row) => row === active || row.contains(active)),
      focusOn: active.classList.contains('queue-item') ? 'row' : active.className,
      said: document.getElementById('announcer').textContent,
    };
  });

const state = (page, key) =>
  page.evaluate(
    async (k) => JSON.parse(JSON.stringify((await import('/scripts/state.js')).state[k])),
    key,
  );

describe('keyboard only', () => {
  test('search, play, pause, next, open the queue, a track menu and Add to Queue, all without the mouse', async () => {
    const { page, errors } = await freshPlayer();
    // The rail is the left column: its entries come before the header's search field.
    const toSearch = await tabUntil(page, isId('songSearch'));
    assert.deepEqual(toSearch.slice(0, 3), ['railToggle', 'navHome', 'navBrowse']);
    assert.ok(toSearch.indexOf('navCredits') < toSearch.indexOf('songSearch'));

    await page.keyboard.type('kestrel');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#resultsGrid .list-item');
    const songs = await page.$$eval('#resultsGrid .list-item', (rows) =>
      rows.map((row) => row.songRecord),
    );

    // Tab reaches the first row; Enter plays it.
    await tabUntil(page, 'element.classList.contains("list-item")');
    assert.equal(
      await page.evaluate(() => document.activeElement.songRecord.videoId),
      songs[0].videoId,
    );
    await page.keyboard.press('Enter');
    await playingTitle(page, songs[0].title);

    // Down moves to the next row; Space plays it.
    await page.keyboard.press('ArrowDown');
    assert.equal(
      await page.evaluate(() => document.activeElement.songRecord.videoId),
      songs[1].videoId,
    );
    await page.keyboard.press('Space');
    await playingTitle(page, songs[1].title);

    // Pause and play again from the deck: the focus stays on the transport.
    await tabUntil(page, isId('pauseBtn'));
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('audio').paused);
    assert.equal(await focused(page), 'playBtn');
    await page.keyboard.press('Space');
    await playingTitle(page, songs[1].title);
    assert.equal(await focused(page), 'pauseBtn');

    await tabUntil(page, isId('nextBtn'));
    await page.keyboard.press('Enter');
    await playingTitle(page, songs[2].title);

    // A row's menu from the keyboard: Shift+F10, down to Add to Queue, Enter; the focus returns to the row.
    await tabUntil(page, 'element.classList.contains("list-item")', { back: true, limit: 120 });
    const row = await page.evaluate(() => document.activeElement.songRecord);
    await page.keyboard.press('Shift+F10');
    await page.waitForFunction(() => document.getElementById('ctxMenu').style.display === 'block');
    assert.equal(await focused(page), 'ctxPlay');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'ctxQueue');
    await page.keyboard.press('Enter');
    assert.deepEqual(
      (await state(page, 'queue')).map((song) => song.videoId),
      [row.videoId],
    );
    assert.equal(
      await page.evaluate(() => document.activeElement.songRecord?.videoId),
      row.videoId,
    );

    // The queue opens from the deck and lists the song.
    await tabUntil(page, isId('queueBtn'));
    await page.keyboard.press('Enter');
    await page
      .waitForSelector('#resultsGrid .queue-item', { state: 'attached' })
      .catch(async (error) => {
        const seen = await page.evaluate(async () => ({
          open: (await import('/scripts/state.js')).state.queueViewOpen,
          title: document.getElementById('viewTitle').textContent,
          focus: document.activeElement.id,
          grid: document.getElementById('resultsGrid').innerHTML.slice(0, 300),
        }));
        throw new Error(`${error.message}\n${JSON.stringify(seen)}`);
      });
    assert.deepEqual(
      await page.$$eval('#resultsGrid .queue-item', (items) =>
        items.map((item) => item.dataset.videoId),
      ),
      [row.videoId],
    );
    assert.deepEqual(errors, []);
  });

  test('sliders, tab bars and a dialog answer the keys a screen reader user expects', async () => {
    const { page, errors } = await freshPlayer();
    await page.evaluate(async () => {
      const { playSong } = await import('/scripts/player/audio-core.js');
      playSong('2', 'Demo track 2', '', 'Demo Artist', '', '');
    });
    await page.waitForFunction(() => document.getElementById('audio').currentTime > 0);
    await page.click('#pauseBtn');

    // The seek bar: End, Home and the arrows move the playback; it reads as times.
    const seek = async (key) => {
      await page.focus('.mini-bar-bg');
      await page.keyboard.press(key);
      return page.$eval('.mini-bar-bg', (bar) => ({
        now: Number(bar.getAttribute('aria-valuenow')),
        text: bar.getAttribute('aria-valuetext'),
        max: Number(bar.getAttribute('aria-valuemax')),
        time: document.getElementById('audio').currentTime,
      }));
    };
    const atHome = await seek('Home');
    assert.equal(atHome.time, 0);
    assert.match(atHome.text, /^0:00 of \d:\d\d$/);
    const forward = await seek('ArrowRight');
    assert.equal(forward.time, 5, 'one step, not also the page-wide 5 s shortcut');
    assert.equal(forward.now, 5);
    assert.match(forward.text, /^0:05 of /);
    const atEnd = await seek('End');
    assert.ok(Math.abs(atEnd.time - atEnd.max) < 1, `${atEnd.time} at the end of ${atEnd.max}`);

    // The volume reads as percent.
    await page.focus('#volumeBar');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(
      await page.$eval('#volumeBar', (bar) => [
        bar.value,
        bar.getAttribute('aria-valuetext'),
        bar.getAttribute('aria-label'),
      ]),
      ['79', '79%', 'Volume'],
    );

    // Settings tabs: one Tab stop; the arrows, Home and End select and show their panel.
    await page.click('#navSettings');
    await page.focus('[data-settings-tab="theme"]');
    const selected = () =>
      page.evaluate(() => {
        const tab = document.activeElement;
        const panel = document.getElementById(tab.getAttribute('aria-controls'));
        return [
          tab.dataset.settingsTab,
          tab.getAttribute('aria-selected'),
          panel.classList.contains('active'),
          document.querySelectorAll('#settingsTabs [role="tab"][tabindex="0"]').length,
        ];
      });
    for (const [key, want] of [
      ['ArrowRight', 'audio'],
      ['End', 'session'],
      ['ArrowRight', 'theme'],
      ['ArrowLeft', 'session'],
      ['Home', 'theme'],
    ]) {
      await page.keyboard.press(key);
      assert.deepEqual(await selected(), [want, 'true', true, 1], `after ${key}`);
    }

    // The account dialog holds the focus on Tab and Shift+Tab, and gives it back on Escape.
    await page.focus('#profileBtn');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('authModal').style.display === 'flex');
    assert.equal(await focused(page), 'loginUser');
    const inDialog = () =>
      page.evaluate(() => document.getElementById('authModal').contains(document.activeElement));
    for (let i = 0; i < 8; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await inDialog(), `Tab ${i + 1} stays in the dialog`);
    }
    for (let i = 0; i < 8; i += 1) {
      await page.keyboard.press('Shift+Tab');
      assert.ok(await inDialog(), `Shift+Tab ${i + 1} stays in the dialog`);
    }
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('authModal').style.display === 'none');
    assert.equal(await focused(page), 'profileBtn');
    assert.deepEqual(errors, []);
  });

  test("a playlist's More menu: arrows, Home, End and Escape, Edit by Enter, and the image chooser of its dialog", async () => {
    const { page, errors } = await freshPlayer();
    // Listened for from the start: playwright switches the browser's file chooser interception on without
    // waiting for it, so a listener added just before the key press can miss the chooser that press opens.
    const chooserOpened = page.waitForEvent('filechooser', { timeout: 120000 });
    chooserOpened.catch(() => {}); // awaited below; a step that fails before then must not leave it unhandled
    await signUpInPage(page, `keys${process.pid % 10000}_${Date.now() % 100000}`, 'pass-Word-1234');
    await page.click('#navLibrary');
    await page.click('#createPlOpenBtn');
    await page.fill('#createPlName', 'Keyboard mix');
    await page.press('#createPlName', 'Enter');
    await page
      .locator('#resultsGrid .song-card[data-playlist-id]', { hasText: 'Keyboard mix' })
      .click();
    await page.waitForSelector('.pl-options-btn');

    const more = () =>
      page.$eval('.pl-options-btn', (button) => {
        const menu = document.getElementById(button.getAttribute('aria-controls'));
        return {
          expanded: button.getAttribute('aria-expanded'),
          popup: button.getAttribute('aria-haspopup'),
          role: menu.getAttribute('role'),
          shown: menu.getClientRects().length > 0,
          items: [...menu.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent),
        };
      });
    assert.deepEqual(await more(), {
      expanded: 'false',
      popup: 'menu',
      role: 'menu',
      shown: false,
      items: ['Edit', 'Delete', 'Save for offline'],
    });
    await page.focus('.pl-options-btn');
    await page.keyboard.press('Enter');
    assert.deepEqual(await more(), {
      expanded: 'true',
      popup: 'menu',
      role: 'menu',
      shown: true,
      items: ['Edit', 'Delete', 'Save for offline'],
    });
    assert.equal(await focused(page), '.pl-opt-rename');
    for (const [key, want] of [
      ['ArrowDown', '.pl-opt-del'],
      ['ArrowDown', '.pl-opt-save-offline'],
      ['ArrowDown', '.pl-opt-rename'],
      ['ArrowUp', '.pl-opt-save-offline'],
      ['Home', '.pl-opt-rename'],
      ['End', '.pl-opt-save-offline'],
    ]) {
      await page.keyboard.press(key);
      assert.equal(await focused(page), want, `after ${key}`);
    }
    await page.keyboard.press('Escape');
    assert.equal((await more()).expanded, 'false');
    assert.equal((await more()).shown, false);
    assert.equal(
      await focused(page),
      '.pl-options-btn',
      'Escape gives the focus back to the button',
    );

    // Space opens it too; Enter on Edit opens the dialog, whose image chooser is a control of its own.
    await page.keyboard.press('Space');
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => document.getElementById('editPlaylistModal').style.display === 'flex',
    );
    assert.equal((await more()).shown, false);
    await tabUntil(page, isId('editPlChooseImage'), { back: true, limit: 10 });
    await page.keyboard.press('Enter');
    const chooser = await chooserOpened;
    assert.equal(await chooser.element().evaluate((input) => input.id), 'editPlImageInput');
    await page.keyboard.press('Escape');
    await page.waitForFunction(
      () => document.getElementById('editPlaylistModal').style.display === 'none',
    );
    assert.equal(
      await focused(page),
      '.pl-options-btn',
      "the dialog gives the focus back to the menu's button",
    );
    assert.deepEqual(errors, []);
  });

  test('the queue reordered without a drag: Alt+Up and Alt+Down on a row, Move up and Move down by Enter', async () => {
    const { page, errors } = await freshPlayer();
    await page.evaluate(async () => {
      const { addToQueue } = await import('/scripts/queue/queue-manager.js');
      for (const id of ['1', '2', '3'])
        addToQueue({
          videoId: id,
          title: `Demo track ${id}`,
          thumb: '',
          channel: 'Demo Artist',
          duration: '0:40',
        });
    });
    await page.focus('#queueBtn');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#resultsGrid .queue-item');
    assert.deepEqual(
      await page.$eval('#resultsGrid [role="list"]', (list) => [
        list.getAttribute('aria-label'),
        [...list.children].map((row) => row.getAttribute('role')),
      ]),
      ['Queue', ['listitem', 'listitem', 'listitem']],
    );

    await tabUntil(page, 'element.classList.contains("queue-item")');
    const steps = [
      [
        'Alt+ArrowDown',
        {
          order: ['2', '1', '3'],
          focusRow: 1,
          focusOn: 'row',
          said: 'Demo track 1: position 2 of 3',
        },
      ],
      [
        'Alt+ArrowDown',
        {
          order: ['2', '3', '1'],
          focusRow: 2,
          focusOn: 'row',
          said: 'Demo track 1: position 3 of 3',
        },
      ],
      [
        'Alt+ArrowDown',
        {
          order: ['2', '3', '1'],
          focusRow: 2,
          focusOn: 'row',
          said: 'Demo track 1: position 3 of 3',
        },
      ],
      [
        'Alt+ArrowUp',
        {
          order: ['2', '1', '3'],
          focusRow: 1,
          focusOn: 'row',
          said: 'Demo track 1: position 2 of 3',
        },
      ],
      [
        'ArrowUp',
        {
          order: ['2', '1', '3'],
          focusRow: 0,
          focusOn: 'row',
          said: 'Demo track 1: position 2 of 3',
        },
      ],
    ];
    for (const [key, want] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual(await queueNow(page), want, `after ${key}`);
    }
    // The row's own buttons, by keyboard: the moved row keeps the focus on the same button.
    await tabUntil(page, 'element.classList.contains("q-down")', { limit: 5 });
    await page.keyboard.press('Enter');
    assert.deepEqual(await queueNow(page), {
      order: ['1', '2', '3'],
      focusRow: 1,
      focusOn: 'q-down',
      said: 'Demo track 2: position 2 of 3',
    });
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await queueNow(page), {
      order: ['2', '1', '3'],
      focusRow: 0,
      focusOn: 'row',
      said: 'Demo track 2: position 1 of 3',
    });
    assert.deepEqual(
      (await state(page, 'queue')).map((song) => song.videoId),
      ['2', '1', '3'],
    );
    assert.equal(
      await page.evaluate(() => document.getElementById('audio').paused),
      true,
      'no key played a row',
    );
    assert.deepEqual(errors, []);
  });
});
