// The play queue, the playback context and the queue view in jsdom, with the real
// audio engine and cookies: restoring the queue cookie, the queue operations and
// their persistence (also beyond the cookie size limit), warm-up hints, the
// context, and the queue view's rows, actions, drag and drop and toggle.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, pendingFetch } from '../test-support/player-env.mjs';
import { memoryStorage } from '../test-support/page-env.mjs';

const { window, document } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const queue = await import('../public/scripts/queue/queue-manager.js');
const view = await import('../public/scripts/queue/queue-ui.js');
const { getCookie, setCookie } = await import('../public/scripts/utils/cookies.js');

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const flush = () => new Promise((resolve) => setImmediate(resolve));
const song = (id, extra = {}) => ({
  videoId: id,
  title: `Song ${id}`,
  thumb: `/art/${id}`,
  channel: `Artist ${id}`,
  duration: '3:00',
  ...extra,
});
const ids = (list) => list.map((entry) => entry.videoId);
const queueCookie = () => getCookie('orvel_queue');
const storedQueue = () => JSON.parse(queueCookie());
const toast = () => $('#toast')?.textContent;
const queueBtn = () => $('#queueBtn');
const hints = () => net.to('/prefetch').map((request) => request.address);

let net;
beforeEach(() => {
  net = pendingFetch();
  globalThis.fetch = net.fetch;
  globalThis.localStorage = memoryStorage();
  document.cookie = 'orvel_queue=; path=/; max-age=0';
  Object.assign(state, {
    queue: [],
    queueViewOpen: false,
    hoveredQueueSong: null,
    currentSongId: '',
    shuffleOn: false,
    searchPlaybackQueue: [],
    searchPlaybackIndex: -1,
    playbackSource: null,
    prevView: null,
  });
  queueBtn().classList.remove('active');
  $('#resultsGrid').replaceChildren();
});

describe('restoring the queue cookie', () => {
  const cases = [
    { name: 'no cookie', cookie: null, queue: [] },
    { name: 'broken JSON is deleted at once', cookie: '[{"videoId":', queue: [], cookieAfter: '' },
    {
      name: 'an object is ignored; the badge update then removes it',
      cookie: '{"videoId":"a"}',
      queue: [],
      cookieAfter: '{"videoId":"a"}',
      badgeRemoves: true,
    },
    {
      name: 'only artist, only channel, no title, blank and numeric ids',
      cookie: JSON.stringify([
        { videoId: ' a ', title: 'A', artist: 'Only Artist' },
        { videoId: 'b', channel: 'Only Channel', thumb: '/b', duration: '2:05' },
        { videoId: '   ', title: 'blank id' },
        'not a record',
        { videoId: 42 },
      ]),
      queue: [
        {
          videoId: 'a',
          title: 'A',
          thumb: '',
          channel: 'Only Artist',
          artist: 'Only Artist',
          duration: '',
        },
        {
          videoId: 'b',
          title: 'Unknown',
          thumb: '/b',
          channel: 'Only Channel',
          artist: 'Only Channel',
          duration: '2:05',
        },
        { videoId: '42', title: 'Unknown', thumb: '', channel: '', artist: '', duration: '' },
      ],
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      if (c.cookie !== null) setCookie('orvel_queue', c.cookie);
      queue.restoreQueueFromCookie();
      assert.deepEqual(state.queue, c.queue);
      if ('cookieAfter' in c) assert.equal(queueCookie(), c.cookieAfter);
      if (c.badgeRemoves) {
        queue.updateQueueBadge();
        assert.equal(queueCookie(), '');
      }
    });
  }
});

describe('queue operations', () => {
  test('play next on A, B, C leaves C, B, A at the head; add appends; each change persists and hints', () => {
    queue.addToQueue(song('z'));
    assert.equal(toast(), 'Added "Song z" to queue');
    for (const id of ['a', 'b', 'c']) queue.playNextInQueue(song(id));
    assert.equal(toast(), '"Song c" will play next');
    assert.deepEqual(ids(state.queue), ['c', 'b', 'a', 'z']);
    assert.ok(queueBtn().classList.contains('active'));
    assert.deepEqual(storedQueue()[0], {
      videoId: 'c',
      title: 'Song c',
      thumb: '/art/c',
      channel: 'Artist c',
      artist: '',
      duration: '3:00',
    });
    assert.deepEqual(ids(storedQueue()), ['c', 'b', 'a', 'z']);
    // one hint per queued track per change: 1 + 2 + 3 + 4
    assert.equal(hints().length, 10);
    assert.deepEqual(hints().slice(-4), [
      '/prefetch?id=c',
      '/prefetch?id=b',
      '/prefetch?id=a',
      '/prefetch?id=z',
    ]);
  });

  test('extra fields stay in memory but not in the cookie; a song without id is refused', () => {
    queue.addToQueue(song('a', { artistPic: '/pic', duration: 185 }));
    assert.equal(state.queue[0].artistPic, '/pic');
    assert.deepEqual(Object.keys(storedQueue()[0]), [
      'videoId',
      'title',
      'thumb',
      'channel',
      'artist',
      'duration',
    ]);
    assert.equal(storedQueue()[0].duration, '185');
    queue.addToQueue({ title: 'No id' });
    queue.playNextInQueue(null);
    assert.equal(toast(), 'Unable to queue this song. Missing track id.');
    assert.deepEqual(ids(state.queue), ['a']);
  });

  test('playFromQueue on an empty queue changes nothing and sends nothing', () => {
    queue.playFromQueue();
    assert.equal(state.currentSongId, '');
    assert.equal(net.requests.length, 0);
    assert.equal(queueCookie(), '');
  });

  test('playFromQueue starts the head with its channel, else its artist, and redraws an open queue view', async () => {
    state.queue = [song('a', { channel: '', artist: 'Fallback Artist' }), song('b')];
    view.renderQueueView();
    queue.playFromQueue();
    await flush();
    assert.equal(state.currentSongId, 'a');
    assert.equal(state.currentArtist, 'Fallback Artist');
    assert.equal(state.currentAlbum, 'Unknown');
    assert.deepEqual(ids(state.queue), ['b']);
    assert.deepEqual(ids(storedQueue()), ['b']);
    assert.deepEqual(
      $$('.queue-item').map((row) => row.dataset.videoId),
      ['b'],
    );
    assert.equal($('#sectionLabel').textContent, '1 song up next');
  });

  test("emptying the queue removes the cookie and the button's active class", () => {
    queue.addToQueue(song('a'));
    queue.removeQueueEntry(0);
    assert.equal(queueCookie(), '');
    assert.ok(!queueBtn().classList.contains('active'));
  });

  test('the Add to Queue shortcut queues the song under the pointer, and nothing without one', () => {
    assert.equal(queue.queueHoveredSong(), false);
    queue.setHoveredQueueSong(song('h'));
    assert.equal(queue.queueHoveredSong(), true);
    assert.deepEqual(ids(state.queue), ['h']);
    queue.setHoveredQueueSong();
    assert.equal(state.hoveredQueueSong, null);
  });

  test('prefetchSongs: only records with an id, at most the limit, ids escaped, failures silent', async () => {
    queue.prefetchSongs([song('a b'), { title: 'no id' }, song('c/d'), song('e')], 2);
    assert.deepEqual(hints(), ['/prefetch?id=a%20b', '/prefetch?id=c%2Fd']);
    net.requests[0].fail();
    queue.prefetchSongs('not a list');
    await flush();
    assert.equal(net.requests.length, 2);
  });
});

describe('a queue too long for its cookie', () => {
  const longQueue = (count) =>
    Array.from({ length: count }, (_, i) =>
      song(`id${i}`, {
        title: `A rather long title for track number ${i} — with “quotes” & more`,
        thumb: `https://images.example/${'x'.repeat(60)}/${i}.jpg`,
      }),
    );

  test('the cookie keeps the head that fits, local storage the whole queue; both restore it', () => {
    state.queue = longQueue(40);
    queue.updateQueueBadge();
    const cookieText = document.cookie.split('; ').find((part) => part.startsWith('orvel_queue='));
    assert.ok(cookieText.length <= 4096, `cookie is ${cookieText.length} bytes`);
    const head = storedQueue();
    assert.ok(head.length > 0 && head.length < 40);
    assert.deepEqual(ids(head), ids(state.queue.slice(0, head.length)));
    // the head written leaves no room for the next entry
    assert.ok(
      queue.cookieHead(state.queue.slice(0, head.length + 1).map(queue.slimEntry)).length ===
        head.length,
    );

    state.queue = [];
    queue.restoreQueueFromCookie();
    assert.deepEqual(
      ids(state.queue),
      longQueue(40).map((entry) => entry.videoId),
    );
    assert.equal(state.queue[39].title, longQueue(40)[39].title);
  });

  test('a whole-queue copy that does not continue the cookie is dropped; a queue that fits again drops it', () => {
    state.queue = longQueue(40);
    queue.updateQueueBadge();
    setCookie('orvel_queue', JSON.stringify([{ videoId: 'other' }]));
    state.queue = [];
    queue.restoreQueueFromCookie();
    assert.deepEqual(ids(state.queue), ['other']);
    assert.equal(localStorage.getItem(queue.QUEUE_OVERFLOW_KEY), null);

    state.queue = longQueue(40);
    queue.updateQueueBadge();
    assert.notEqual(localStorage.getItem(queue.QUEUE_OVERFLOW_KEY), null);
    state.queue.splice(3);
    queue.updateQueueBadge();
    assert.equal(localStorage.getItem(queue.QUEUE_OVERFLOW_KEY), null);
    assert.deepEqual(ids(storedQueue()), ['id0', 'id1', 'id2']);
  });

  test('one entry larger than a cookie still survives, through local storage', () => {
    state.queue = [song('big', { title: 'x'.repeat(5000) })];
    queue.updateQueueBadge();
    assert.equal(queueCookie(), '[]');
    state.queue = [];
    queue.restoreQueueFromCookie();
    assert.deepEqual(ids(state.queue), ['big']);
  });
});

describe('playback context', () => {
  const stored = (key) => localStorage.getItem(key);
  const cases = [
    {
      name: 'no current track: index -1 even with a list',
      songs: [song('a'), song('b')],
      context: ['a', 'b'],
      index: -1,
      source: { type: 'search' },
    },
    {
      name: 'current track found',
      current: 'b',
      songs: [song('a'), song('b')],
      context: ['a', 'b'],
      index: 1,
      source: { type: 'album', id: '7' },
    },
    { name: 'current track absent', current: 'x', songs: [song('a')], context: ['a'], index: -1 },
    {
      name: 'records without id dropped',
      songs: [song('a'), { title: 'none' }, null, song('')],
      context: ['a'],
      index: -1,
    },
    { name: 'not a list: empty context, keys removed', songs: 'nope', context: [], index: -1 },
  ];
  for (const c of cases) {
    test(`rebuild: ${c.name}`, () => {
      state.currentSongId = c.current ?? '';
      state.playbackSource = { type: 'playlist', id: 'before' };
      queue.rebuildSearchPlaybackQueue(c.songs, c.source);
      assert.deepEqual(ids(state.searchPlaybackQueue), c.context);
      assert.equal(state.searchPlaybackIndex, c.index);
      assert.deepEqual(
        state.playbackSource,
        c.source ?? { type: 'playlist', id: 'before' },
        'no source keeps the previous one',
      );
      assert.equal(stored('orvel_search_playback_index'), String(c.index));
      assert.deepEqual(JSON.parse(stored('orvel_playback_source')), state.playbackSource);
      if (c.context.length)
        assert.deepEqual(ids(JSON.parse(stored('orvel_search_playback_queue'))), c.context);
      else assert.equal(stored('orvel_search_playback_queue'), null);
    });
  }

  test('rebuild without persisting sets the context and leaves the stored one until asked', () => {
    queue.rebuildSearchPlaybackQueue([song('old')], { type: 'search' });
    queue.rebuildSearchPlaybackQueue(
      [song('a'), song('b')],
      { type: 'album', id: '3' },
      { persist: false },
    );
    assert.deepEqual(ids(state.searchPlaybackQueue), ['a', 'b']);
    assert.deepEqual(ids(JSON.parse(stored('orvel_search_playback_queue'))), ['old']);
    queue.persistPlaybackContext();
    assert.deepEqual(ids(JSON.parse(stored('orvel_search_playback_queue'))), ['a', 'b']);
    assert.deepEqual(JSON.parse(stored('orvel_playback_source')), { type: 'album', id: '3' });
  });

  test("rebuild with shuffle on leaves the caller's list in its order", () => {
    state.shuffleOn = true;
    const songs = Array.from({ length: 30 }, (_, i) => song(`s${i}`));
    const order = ids(songs);
    queue.rebuildSearchPlaybackQueue(songs, { type: 'search' });
    assert.deepEqual(ids(songs), order);
    assert.deepEqual(ids(state.searchPlaybackQueue).sort(), order.slice().sort());
    assert.notDeepEqual(ids(state.searchPlaybackQueue), order);
  });

  test('sync by id, without a source, and with storage failing', () => {
    queue.rebuildSearchPlaybackQueue([song('a'), song('b'), song('b')]);
    assert.equal(stored('orvel_playback_source'), null);
    for (const [id, index] of [
      ['b', 1],
      ['zz', -1],
      ['', -1],
    ]) {
      queue.syncSearchPlaybackIndexBySongId(id);
      assert.equal(state.searchPlaybackIndex, index);
      assert.equal(stored('orvel_search_playback_index'), String(index));
    }
    globalThis.localStorage = memoryStorage({}, { failing: true });
    assert.doesNotThrow(() => queue.syncSearchPlaybackIndexBySongId('a'));
    assert.equal(state.searchPlaybackIndex, 0);
  });

  test('a started row moves the index to the same occurrence of its track in the context', () => {
    const list = ['a', 'b', 'a', 'c'].map((id) => song(id));
    const cases = [
      // [context, row position, index]
      [['a', 'b', 'a', 'c'], 2, 2], // the second "a" row is the context's second "a"
      [['a', 'b', 'a', 'c'], 0, 0],
      [['c', 'a', 'b', 'a'], 2, 3], // shuffled context
      [['b', 'a', 'c'], 2, 1], // the context holds it once
      [['b', 'c'], 0, -1],
      [[], 1, -1],
    ];
    for (const [context, position, index] of cases) {
      state.searchPlaybackQueue = context.map((id) => song(id));
      queue.syncSearchPlaybackIndexByListPosition(list, position);
      assert.equal(state.searchPlaybackIndex, index, `${context} row ${position}`);
      assert.equal(stored('orvel_search_playback_index'), String(index));
    }
  });
});

describe('queue view', () => {
  const rows = () => $$('#resultsGrid .queue-item');
  const label = () => $('#sectionLabel').textContent;

  function dragEvent(type, { data, clientY = 0 } = {}) {
    const event = new window.Event(type, { bubbles: true, cancelable: true });
    event.clientY = clientY;
    event.dataTransfer = {
      store: data,
      setData(kind, value) {
        this.store.value = value;
      },
      getData() {
        return this.store.value ?? '';
      },
    };
    return event;
  }

  // Drags row `from` over row `over` (above or below its middle) and drops it on `drop`.
  function drag(from, over, half, drop) {
    const data = {};
    const source = rows()[from];
    for (const row of rows()) row.getBoundingClientRect = () => ({ top: 100, height: 40 });
    source.dispatchEvent(dragEvent('dragstart', { data }));
    rows()[over].dispatchEvent(
      dragEvent('dragover', { data, clientY: half === 'above' ? 110 : 130 }),
    );
    const target = typeof drop === 'number' ? rows()[drop] : source;
    target.dispatchEvent(dragEvent('drop', { data }));
    source.dispatchEvent(dragEvent('dragend', { data }));
  }

  test('labels and the empty hint', () => {
    for (const [count, text] of [
      [0, 'Queue is empty'],
      [1, '1 song up next'],
      [2, '2 songs up next'],
    ]) {
      state.queue = Array.from({ length: count }, (_, i) => song(`q${i}`));
      view.renderQueueView();
      assert.equal(label(), text);
      assert.equal($('#viewTitle').textContent, 'Queue');
      assert.equal(rows().length, count);
    }
    state.queue = [];
    view.renderQueueView();
    assert.equal($('#resultsGrid').textContent, view.EMPTY_QUEUE_HINT);
    assert.ok(state.queueViewOpen);
  });

  test('a row: grip, artwork, title as text, artist links, move, play and remove with tooltips; the list and its rows have list roles', () => {
    const markup = '<img src=x onerror="window.hacked=1">';
    state.queue = [song('a', { title: markup, channel: 'One, Two', thumb: '/a"b' })];
    state.hoveredQueueSong = song('h');
    view.renderQueueView();
    const row = rows()[0];
    assert.equal(state.hoveredQueueSong, null);
    assert.equal(row.draggable, true);
    assert.equal(row.querySelector('h4').textContent, markup);
    assert.equal(row.querySelector('h4 img'), null);
    assert.equal(row.querySelector('img').getAttribute('src'), '/a"b');
    assert.deepEqual(
      [...row.querySelectorAll('.artist-link')].map((link) => link.dataset.artist),
      ['One', 'Two'],
    );
    assert.deepEqual(
      [...row.querySelectorAll('.queue-item-actions button')].map((b) => [
        b.className,
        b.title,
        b.disabled,
      ]),
      [
        ['q-up', 'Move up', true],
        ['q-down', 'Move down', true],
        ['q-play', 'Play now', false],
        ['q-remove', 'Remove', false],
      ],
    );
    assert.equal(row.parentElement.getAttribute('role'), 'list');
    assert.equal(row.parentElement.getAttribute('aria-label'), 'Queue');
    assert.equal(row.getAttribute('role'), 'listitem');
    assert.ok(row.firstElementChild.classList.contains('icon-grip'));
    assert.equal(window.hacked, undefined);
  });

  test('clicking a non-head row plays it and keeps the others in order; links and remove do not play', async () => {
    state.queue = ['a', 'b', 'c', 'd'].map((id) => song(id));
    view.renderQueueView();
    rows()[1].querySelector('.artist-link').click();
    assert.equal(state.currentSongId, '');
    rows()[2].querySelector('.q-remove').click();
    assert.deepEqual(ids(state.queue), ['a', 'b', 'd']);
    assert.equal(state.currentSongId, '');
    rows()[1].querySelector('h4').click();
    await flush();
    assert.equal(state.currentSongId, 'b');
    assert.deepEqual(ids(state.queue), ['a', 'd']);
    assert.deepEqual(ids(storedQueue()), ['a', 'd']);
    rows()[1].querySelector('.q-play').click();
    await flush();
    assert.equal(state.currentSongId, 'd');
    assert.deepEqual(
      rows().map((row) => row.dataset.videoId),
      ['a'],
    );
    rows()[0].querySelector('.q-remove').click();
    assert.equal(label(), 'Queue is empty');
    assert.equal(queueCookie(), '');
    assert.ok(!queueBtn().classList.contains('active'));
  });

  test("right-click opens the track menu instead of the web view's own", () => {
    state.queue = [song('a')];
    view.renderQueueView();
    const event = new window.MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    rows()[0].dispatchEvent(event);
    assert.ok(event.defaultPrevented);
    const menu = document.getElementById('ctxMenu');
    assert.notEqual(menu.style.display, 'none', 'the track menu is open');
    assert.equal(state.ctxTarget, state.queue[0], "for the row's song");
    menu.style.display = 'none';
  });

  const dragCases = [
    {
      name: 'first row dropped below the third',
      from: 0,
      over: 2,
      half: 'below',
      expect: ['b', 'c', 'a', 'd'],
    },
    {
      name: 'last row dropped above the second',
      from: 3,
      over: 1,
      half: 'above',
      expect: ['a', 'd', 'b', 'c'],
    },
    {
      name: 'dropped on the row passed last: the entry lands where the row was shown',
      from: 0,
      over: 2,
      half: 'above',
      drop: 2,
      expect: ['b', 'a', 'c', 'd'],
    },
    {
      name: 'dropped on the row passed last, below it',
      from: 3,
      over: 0,
      half: 'below',
      drop: 0,
      expect: ['a', 'd', 'b', 'c'],
    },
    {
      name: 'dropped on itself without moving',
      from: 1,
      over: 1,
      half: 'above',
      expect: ['a', 'b', 'c', 'd'],
    },
  ];
  for (const c of dragCases) {
    test(`drag and drop: ${c.name}`, () => {
      state.queue = ['a', 'b', 'c', 'd'].map((id) => song(id));
      queue.updateQueueBadge();
      view.renderQueueView();
      drag(c.from, c.over, c.half, c.drop);
      assert.deepEqual(ids(state.queue), c.expect);
      assert.deepEqual(ids(storedQueue()), c.expect);
      assert.deepEqual(
        rows().map((row) => row.dataset.videoId),
        c.expect,
      );
      assert.equal($$('.queue-item.dragging').length, 0);
    });
  }

  // Reordering without a drag: the row's buttons and Alt+Up / Alt+Down on the focused row.
  const press = (target, key, modifiers = { altKey: true }) => {
    const event = new window.KeyboardEvent('keydown', {
      key,
      bubbles: true,
      cancelable: true,
      ...modifiers,
    });
    target.dispatchEvent(event);
    return event;
  };
  const moveCases = [
    {
      name: 'Move down on the first row',
      act: () => rows()[0].querySelector('.q-down').click(),
      expect: ['b', 'a', 'c'],
      focus: [1, '.q-down'],
    },
    {
      name: 'Move up on the last row',
      act: () => rows()[2].querySelector('.q-up').click(),
      expect: ['a', 'c', 'b'],
      focus: [1, '.q-up'],
    },
    {
      name: 'Move up onto the top: the button can no longer act, the row keeps the focus',
      act: () => rows()[1].querySelector('.q-up').click(),
      expect: ['b', 'a', 'c'],
      focus: [0, null],
    },
    {
      name: 'Alt+Down on a focused row',
      act: () => press(rows()[0], 'ArrowDown'),
      expect: ['b', 'a', 'c'],
      focus: [1, null],
    },
    {
      name: 'Alt+Up on a focused row',
      act: () => press(rows()[2], 'ArrowUp'),
      expect: ['a', 'c', 'b'],
      focus: [1, null],
    },
  ];
  for (const c of moveCases) {
    test(`reorder without dragging: ${c.name}`, () => {
      state.queue = ['a', 'b', 'c'].map((id) => song(id));
      view.renderQueueView();
      c.act();
      assert.deepEqual(ids(state.queue), c.expect);
      assert.deepEqual(ids(storedQueue()), c.expect);
      assert.deepEqual(
        rows().map((row) => row.dataset.videoId),
        c.expect,
      );
      const [at, control] = c.focus;
      const row = rows()[at];
      assert.equal(document.activeElement, control ? row.querySelector(control) : row);
      assert.equal($('#announcer').textContent, `Song ${c.expect[at]}: position ${at + 1} of 3`);
      assert.equal($('#announcer').getAttribute('role'), 'status');
    });
  }

  test("Alt+Up on the top row, Alt+Down on the last, plain or otherwise modified arrows and keys from the row's buttons leave the queue", () => {
    state.queue = ['a', 'b', 'c'].map((id) => song(id));
    view.renderQueueView();
    const untouched = [
      [rows()[0], 'ArrowUp', { altKey: true }],
      [rows()[2], 'ArrowDown', { altKey: true }],
      [rows()[1], 'ArrowUp', {}],
      [rows()[1], 'ArrowUp', { altKey: true, shiftKey: true }],
      [rows()[1], 'ArrowDown', { ctrlKey: true }],
      [rows()[1].querySelector('.q-play'), 'ArrowUp', { altKey: true }],
    ];
    for (const [target, key, modifiers] of untouched) {
      press(target, key, modifiers);
      assert.deepEqual(
        ids(state.queue),
        ['a', 'b', 'c'],
        `${target.className} ${key} ${JSON.stringify(modifiers)}`,
      );
    }
    const moved = press(rows()[1], 'ArrowUp');
    assert.ok(moved.defaultPrevented, 'a move takes the key from the page-wide shortcuts');
    assert.deepEqual(ids(state.queue), ['b', 'a', 'c']);
  });

  test('a drag that ends without a drop leaves the queue and draws its order again', () => {
    state.queue = ['a', 'b', 'c'].map((id) => song(id));
    view.renderQueueView();
    const data = {};
    const source = rows()[0];
    for (const row of rows()) row.getBoundingClientRect = () => ({ top: 100, height: 40 });
    source.dispatchEvent(dragEvent('dragstart', { data }));
    rows()[2].dispatchEvent(dragEvent('dragover', { data, clientY: 130 }));
    assert.deepEqual(
      rows().map((row) => row.dataset.videoId),
      ['b', 'c', 'a'],
    );
    source.dispatchEvent(dragEvent('dragend', { data }));
    assert.deepEqual(ids(state.queue), ['a', 'b', 'c']);
    assert.deepEqual(
      rows().map((row) => row.dataset.videoId),
      ['a', 'b', 'c'],
    );
  });

  test('a drop of something that is not one of the rows changes nothing', () => {
    state.queue = ['a', 'b'].map((id) => song(id));
    view.renderQueueView();
    const event = dragEvent('drop', { data: { value: '0' } });
    rows()[1].dispatchEvent(event);
    assert.equal(event.defaultPrevented, false);
    assert.deepEqual(ids(state.queue), ['a', 'b']);
  });

  test('the queue button opens the view over search results and brings the same rows back', () => {
    const grid = $('#resultsGrid');
    grid.className = 'list-grid';
    const row = document.createElement('div');
    row.className = 'list-item';
    let clicks = 0;
    row.addEventListener('click', () => {
      clicks += 1;
    });
    grid.append(row);
    $('#viewTitle').textContent = 'Search';
    $('#sectionLabel').textContent = 'Results for "x"';
    $('#navSearch').classList.add('active');
    $('#navHome').classList.remove('active');
    state.queue = [song('a')];

    view.toggleQueueView();
    assert.ok(state.queueViewOpen);
    assert.equal(state.prevView.tab, 'search');
    assert.ok($('#navSearch').classList.contains('active'));
    assert.equal(rows().length, 1);
    assert.equal(row.isConnected, false);

    view.toggleQueueView();
    assert.equal(state.queueViewOpen, false);
    assert.equal(state.prevView, null);
    assert.equal(grid.firstElementChild, row);
    assert.equal(grid.className, 'list-grid');
    assert.equal($('#viewTitle').textContent, 'Search');
    assert.equal($('#sectionLabel').textContent, 'Results for "x"');
    row.click();
    assert.equal(clicks, 1);
  });
});
