// The full player: when it opens (track current, window up to 1144 px), what it copies on opening,
// closing, and the queue button stepping aside for the queue.
import { test, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, installGlobals } from '../test-support/page-env.mjs';

const page = installGlobals(loadPage());
const { window } = page;
globalThis.MutationObserver = window.MutationObserver;
globalThis.requestAnimationFrame = (callback) => setTimeout(callback, 0);
const { document } = window;

let ui;
let state;
let dom;
const calls = [];
before(async () => {
  ui = await import('../public/scripts/player/player-ui.js');
  ({ state } = await import('../public/scripts/state.js'));
  ({ dom } = await import('../public/scripts/utils/dom.js'));
  const { provideOperations } = await import('../public/scripts/player/hooks.js');
  provideOperations({ toggleQueueView: () => calls.push('toggleQueueView') });
  ui.wireFullPlayer();
});
beforeEach(() => {
  ui.closeFullPlayer();
  calls.length = 0;
});

const width = (value) => Object.defineProperty(window, 'innerWidth', { configurable: true, value });
const click = (element) => element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));

test('opens with a current track on windows up to 1144 px, copying the volume; closes', () => {
  const cases = [
    // [track, width, opens]
    ['', 400, false],
    ['7', 400, true],
    ['7', 481, true],
    ['7', 1024, true],
    ['7', 1144, true],
    ['7', 1145, false],
  ];
  for (const [track, value, opens] of cases) {
    state.currentSongId = track;
    width(value);
    dom.volumeBar.value = '35';
    ui.openFullPlayer();
    assert.equal(ui.isFullPlayerOpen(), opens, `track "${track}" at ${value} px`);
    if (opens) {
      assert.equal(dom.fpVolume.value, '35');
      assert.equal(document.body.style.overflow, 'hidden', 'the page behind stops scrolling');
    }
    ui.closeFullPlayer();
    assert.equal(ui.isFullPlayerOpen(), false);
    assert.equal(document.body.style.overflow, '');
  }
});

test('the queue button closes the full player and opens the queue, never closing an open one', () => {
  state.currentSongId = '7';
  width(400);
  for (const [open, want] of [
    [false, ['toggleQueueView']],
    [true, []],
  ]) {
    calls.length = 0;
    state.queueViewOpen = open;
    ui.openFullPlayer();
    click(document.getElementById('fpQueueBtn'));
    assert.equal(ui.isFullPlayerOpen(), false);
    assert.deepEqual(calls, want);
  }
});
