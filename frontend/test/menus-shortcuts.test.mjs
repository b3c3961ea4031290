// Context menu placement, share and download addresses, playlist songs, and the
// keyboard bindings: parsing stored bindings, matching key presses, recording rules
// and which keys stay with the focused control.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, pendingFetch } from '../test-support/player-env.mjs';

const { window } = installPlayerPage();
globalThis.fetch = pendingFetch().fetch;
after(() => window.close());

const menu = await import('../public/scripts/menus/context-menu.js');
const keys = await import('../public/scripts/shortcuts/keyboard.js');
const swipe = await import('../public/scripts/gestures/swipe.js');
const longpress = await import('../public/scripts/gestures/longpress.js');
const { state } = await import('../public/scripts/state.js');

test('a menu is held 8 px inside the viewport near every edge', () => {
  const size = { width: 200, height: 300 };
  const viewport = { width: 1024, height: 768 };
  const cases = [
    [
      { x: 100, y: 100 },
      { left: 100, top: 100 },
    ],
    [
      { x: 1004, y: 100 },
      { left: 816, top: 100 },
    ],
    [
      { x: 100, y: 700 },
      { left: 100, top: 460 },
    ],
    [
      { x: 1020, y: 760 },
      { left: 816, top: 460 },
    ],
    [
      { x: 0, y: 0 },
      { left: 8, top: 8 },
    ],
  ];
  for (const [point, expected] of cases)
    assert.deepEqual(menu.menuPosition(point, size, viewport), expected, JSON.stringify(point));
  assert.deepEqual(
    menu.menuPosition({ x: 10, y: 10 }, { width: 300, height: 200 }, { width: 250, height: 150 }),
    { left: 8, top: 8 },
  );
});

test('share text and address, download request and file name', () => {
  assert.equal(menu.trackShareText({ title: 'Song', channel: 'Band' }), 'Song by Band');
  assert.equal(menu.trackShareText({ title: 'Song' }), 'Song');
  assert.equal(menu.trackShareText({ artist: 'Only Artist' }), 'Only Artist');
  assert.equal(menu.trackShareText({}), '');
  assert.equal(menu.trackShareUrl({ videoId: '42' }), 'https://orvel.app/#track/42');
  assert.equal(menu.trackShareUrl({}), window.location.href);
  assert.equal(
    menu.downloadRequest(
      { videoId: '7', title: 'A & B?', thumb: '/img/x?y=1', channel: 'Él' },
      'data_saver',
    ),
    '/api/download?id=7&format=data_saver&name=A%20%26%20B%3F&thumb=%2Fimg%2Fx%3Fy%3D1&artist=%C3%89l',
  );
  assert.equal(
    menu.downloadRequest({ videoId: '7' }, 'flac'),
    '/api/download?id=7&format=flac&name=audio&thumb=&artist=',
  );
  const names = [
    ['a<b>:c"d/e\\f|g?h*', 'data_saver', 'a_b__c_d_e_f_g_h_.ogg'],
    ['x', 'm4a', 'x.m4a'],
    ['x', 'flac', 'x.flac'],
    ['x', 'other', 'x.mp3'],
  ];
  for (const [title, format, expected] of names)
    assert.equal(menu.downloadFileName(title, format), expected);
});

test("a playlist's stored songs become song records in playlist order", () => {
  const songs = menu.playlistSongs({
    songs: [
      { videoId: '1', title: 'One', thumbnail: '/t1', artist: 'A', duration: '1:00' },
      { videoId: ' ', title: 'no id' },
      null,
      { videoId: '2', title: 'Two', thumb: '/t2' },
    ],
  });
  assert.deepEqual(songs, [
    { videoId: '1', title: 'One', thumb: '/t1', channel: 'A', duration: '1:00' },
    { videoId: '2', title: 'Two', thumb: '/t2', channel: '', duration: '' },
  ]);
  assert.deepEqual(menu.playlistSongs({}), []);
});

test('a menu button: clicks open and close it, an entry acts once and gives the focus back, a click outside or a redraw closes it', () => {
  menu.initContextMenu(); // the page-wide closing rules
  const { document } = window;
  const make = () => {
    const button = document.createElement('button');
    const list = document.createElement('div');
    const entry = document.createElement('button');
    entry.textContent = 'Edit';
    list.append(entry);
    document.body.append(button, list);
    const shown = [];
    menu.wireMenuButton(button, list, (open) => shown.push(open));
    return { button, list, entry, shown };
  };
  const click = (element) =>
    element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  const { button, list, entry, shown } = make();
  assert.deepEqual(
    [
      button.getAttribute('aria-haspopup'),
      button.getAttribute('aria-expanded'),
      button.getAttribute('aria-controls'),
    ],
    ['menu', 'false', list.id],
  );
  assert.deepEqual(
    [list.getAttribute('role'), entry.getAttribute('role'), entry.tabIndex],
    ['menu', 'menuitem', -1],
  );

  click(button);
  assert.deepEqual(
    [shown, button.getAttribute('aria-expanded'), document.activeElement, menu.isCtxMenuOpen()],
    [[true], 'true', entry, true],
  );
  click(button);
  assert.deepEqual(
    [shown, button.getAttribute('aria-expanded'), menu.isCtxMenuOpen()],
    [[true, false], 'false', false],
  );

  click(button);
  let acted = 0;
  entry.addEventListener('click', () => {
    acted += 1;
  });
  click(entry);
  assert.deepEqual(
    [acted, shown, document.activeElement, menu.isCtxMenuOpen()],
    [1, [true, false, true, false], button, false],
  );

  click(button);
  click(document.body);
  assert.deepEqual([shown.at(-1), button.getAttribute('aria-expanded')], [false, 'false']);

  // A second menu closes the first; a menu that a redraw took away holds back no shortcut.
  const other = make();
  click(button);
  click(other.button);
  assert.deepEqual(
    [shown.at(-1), other.shown, button.getAttribute('aria-expanded')],
    [false, [true], 'false'],
  );
  other.list.remove();
  assert.equal(menu.isCtxMenuOpen(), false);
  for (const element of [button, list, other.button]) element.remove();
});

test('stored bindings overlay the defaults; damaged values and unknown actions fall back', () => {
  const defaults = keys.allDefaultShortcuts();
  assert.deepEqual(keys.parseShortcuts('not json'), defaults);
  assert.deepEqual(keys.parseShortcuts('[1,2]'), defaults);
  const parsed = keys.parseShortcuts(
    JSON.stringify({
      nextTrack: { key: 'KeyN', mod: 'ctrl', label: 'Renamed' },
      playPause: { key: '', mod: 'alt' },
      prevTrack: { key: 'KeyB', mod: 'meta' },
      madeUp: { key: 'KeyZ', mod: 'alt', label: 'Nope' },
    }),
  );
  assert.deepEqual(parsed.nextTrack, { key: 'KeyN', mod: 'ctrl', label: 'Next Track' });
  assert.deepEqual(parsed.playPause, defaults.playPause);
  assert.deepEqual(parsed.prevTrack, defaults.prevTrack);
  assert.equal('madeUp' in parsed, false);
  assert.deepEqual(Object.values(defaults).slice(0, 4).map(keys.shortcutText), [
    'Alt+Q',
    'Alt+P',
    'Alt+Right',
    'Alt+Left',
  ]);
});

test('key presses match bindings: extra modifiers allowed on modified ones, none on bare keys', () => {
  const press = (code, mods = {}) => ({
    code,
    altKey: false,
    ctrlKey: false,
    shiftKey: false,
    metaKey: false,
    ...mods,
  });
  const altP = { key: 'KeyP', mod: 'alt' };
  const space = { key: 'Space', mod: 'none' };
  const cases = [
    [altP, press('KeyP', { altKey: true }), true],
    [altP, press('KeyP', { altKey: true, ctrlKey: true }), true],
    [altP, press('KeyP'), false],
    [altP, press('KeyO', { altKey: true }), false],
    [space, press('Space'), true],
    [space, press('Space', { ctrlKey: true }), false],
  ];
  for (const [binding, event, expected] of cases)
    assert.equal(keys.matchesBinding(binding, event), expected, JSON.stringify([binding, event]));
});

test('recording takes a modified key, ignores bare ones, refuses reserved and taken keys', () => {
  const bindings = keys.allDefaultShortcuts();
  const press = (key, code, mods = {}) => ({
    key,
    code,
    altKey: false,
    ctrlKey: false,
    shiftKey: false,
    ...mods,
  });
  const cases = [
    [
      press('K', 'KeyK', { ctrlKey: true, shiftKey: true }),
      { binding: { key: 'KeyK', mod: 'ctrl', label: 'Next Track' } },
    ],
    [press('k', 'KeyK'), { keep: true, hint: 'Hold Alt, Ctrl or Shift and press a key' }],
    [press('Alt', 'AltLeft', { altKey: true }), { keep: true }],
    [press('Escape', 'Escape', { altKey: true }), { refused: 'Escape is used by the page itself' }],
    [press('Enter', 'Enter', { ctrlKey: true }), { refused: 'Enter is used by the page itself' }],
    [press('p', 'KeyP', { altKey: true }), { refused: 'Alt+P is already used by Play / Pause' }],
    [
      press('ArrowRight', 'ArrowRight', { altKey: true }),
      { binding: { key: 'ArrowRight', mod: 'alt', label: 'Next Track' } },
    ],
  ];
  for (const [event, expected] of cases)
    assert.deepEqual(keys.recordedBinding(event, 'nextTrack', bindings), expected, event.code);
});

test('bare keys stay with text fields and with controls that use them', () => {
  const doc = window.document;
  const host = doc.createElement('div');
  host.innerHTML =
    '<input id="t"><button id="b"></button><div id="s" role="slider"></div><div role="tablist"><span id="tab" role="tab"></span></div><div id="plain"></div>';
  doc.body.append(host);
  const at = (id) => doc.getElementById(id);
  const cases = [
    ['Space', 't', true],
    ['Slash', 't', true],
    ['Space', 'b', true],
    ['ArrowLeft', 'b', false],
    ['ArrowLeft', 's', true],
    ['ArrowRight', 'tab', true],
    ['Space', 'plain', false],
    ['ArrowLeft', 'plain', false],
  ];
  for (const [code, id, expected] of cases)
    assert.equal(keys.keyBelongsToFocus({ code }, at(id)), expected, `${code} on ${id}`);
  host.remove();
});

test('swipes: a row slides from 6 px up to 120 px; a quick horizontal swipe over 60 px skips', () => {
  assert.deepEqual([0, 5, 6, 80, 81, 200, -50].map(swipe.slideOffset), [0, 0, 6, 80, 81, 120, 0]);
  const cases = [
    [-61, 0, 300, 1],
    [61, 0, 300, -1],
    [-61, 0, 301, 0],
    [-60, 0, 100, 0],
    [-70, 141, 100, 0],
    [-70, 140, 100, 1],
  ];
  for (const [dx, dy, dt, expected] of cases)
    assert.equal(swipe.skipDirection(dx, dy, dt), expected, JSON.stringify([dx, dy, dt]));
  assert.equal(swipe.isClickBlocked(10900, 10000), true);
  assert.equal(swipe.isClickBlocked(11200, 10000), false);
  assert.equal(swipe.isClickBlocked(11200, 0), false);
});

test('a held element finds its song: own record, listed, queued, then the track snapshot', () => {
  const doc = window.document;
  const row = (id, record) => {
    const node = doc.createElement('div');
    node.dataset.videoId = id;
    if (record) node.songRecord = record;
    return node;
  };
  state.currentSearchList = [{ videoId: 'L', title: 'Listed' }];
  state.queue = [{ videoId: 'Q', title: 'Queued' }];
  globalThis.localStorage.setItem(
    'qen_track_S',
    JSON.stringify({ title: 'Snap', artist: 'Art', cover: '/c', duration: '1:00' }),
  );
  globalThis.localStorage.setItem('qen_track_B', '{broken');
  assert.equal(longpress.findSongForElement(row('L', { videoId: 'own' })).videoId, 'own');
  assert.equal(longpress.findSongForElement(row('L')).title, 'Listed');
  assert.equal(longpress.findSongForElement(row('Q')).title, 'Queued');
  assert.deepEqual(longpress.findSongForElement(row('S')), {
    videoId: 'S',
    title: 'Snap',
    thumb: '/c',
    channel: 'Art',
    duration: '1:00',
  });
  assert.equal(longpress.findSongForElement(row('B')), null);
  assert.equal(longpress.findSongForElement(row('none')), null);
});
