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
let queueHint;
before(async () => {
  ui = await import('../public/scripts/player/player-ui.js');
  ({ state } = await import('../public/scripts/state.js'));
  ({ dom } = await import('../public/scripts/utils/dom.js'));
  const queueView = await import('../public/scripts/queue/queue-ui.js');
  queueHint = queueView.EMPTY_QUEUE_HINT;
  queueView.wireFullPlayerQueueButton();
});
beforeEach(() => {
  ui.closeFullPlayer();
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
  state.queue = [];
  const grid = () => document.getElementById('resultsGrid');
  for (const open of [false, true]) {
    state.queueViewOpen = open;
    grid().replaceChildren(document.createTextNode('the view before'));
    ui.openFullPlayer();
    click(document.getElementById('fpQueueBtn'));
    assert.equal(ui.isFullPlayerOpen(), false);
    assert.equal(state.queueViewOpen, true, 'the queue view is open');
    // An open queue view is left as it is: it is neither closed nor drawn again.
    assert.equal(grid().textContent, open ? 'the view before' : queueHint);
  }
  state.queueViewOpen = false;
});
