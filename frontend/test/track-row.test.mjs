// The one track row of every song list: its cells for each set of options, catalogue
// text kept as text, and which click reaches which handler.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { installGlobals } from '../test-support/page-env.mjs';

const { window } = installGlobals(new JSDOM('<!doctype html><body></body>'));
const { state } = await import('../public/scripts/state.js');
const { trackRow, moreLabel, ARTWORK_PX } = await import('../public/scripts/ui/track-row.js');

const song = (extra = {}) => ({
  videoId: 'v1',
  title: 'Song',
  thumb: '/art/v1',
  channel: 'A, B',
  duration: '3:00',
  ...extra,
});
const rowOf = (node) => (node.classList.contains('list-item-wrap') ? node.firstElementChild : node);
const cells = (row) => [...row.children].map((cell) => cell.classList[0]);
const action = () => {
  const button = window.document.createElement('button');
  button.className = 'list-remove';
  return button;
};

describe('cells', () => {
  const cases = [
    {
      name: 'number, artwork, title and artists, duration, More',
      song: song(),
      options: { number: 1, onMenu() {} },
      cells: ['list-num', 'list-thumb', 'list-info', 'list-duration', 'dotted'],
      duration: '3:00',
    },
    {
      name: 'no duration: no duration cell, More still there',
      song: song({ duration: '' }),
      options: { number: 1, onMenu() {} },
      cells: ['list-num', 'list-thumb', 'list-info', 'dotted'],
    },
    {
      name: 'More only beside a duration, and the song has none',
      song: song({ duration: undefined }),
      options: { number: 1, onMenu() {}, moreNeedsDuration: true },
      cells: ['list-num', 'list-thumb', 'list-info'],
    },
    {
      name: 'More drawn for a list that answers for its rows, without a handler',
      song: song(),
      options: { more: true, moreNeedsDuration: true },
      cells: ['list-thumb', 'list-info', 'list-duration', 'dotted'],
      duration: '3:00',
    },
    {
      name: 'a blank duration cell keeps the column even when the song has one',
      song: song(),
      options: { number: 2, duration: 'blank', onMenu() {} },
      cells: ['list-num', 'list-thumb', 'list-info', 'list-duration', 'dotted'],
      duration: '',
    },
    {
      name: 'no duration cell and no More; the right-click still opens the menu',
      song: song(),
      options: { duration: 'none', more: false, onMenu() {} },
      cells: ['list-thumb', 'list-info'],
    },
    {
      name: 'actions come before More',
      song: song(),
      options: { number: 1, actions: [action()], onMenu() {} },
      cells: ['list-num', 'list-thumb', 'list-info', 'list-duration', 'list-remove', 'dotted'],
      duration: '3:00',
    },
    {
      name: 'a queue row: grip first, its own cells, no wrapper',
      song: song(),
      options: { layout: 'queue', duration: 'none', actions: [action()], more: false },
      cells: ['icon-mask', 'queue-thumb', 'queue-info', 'list-remove'],
      row: 'queue-item',
    },
    {
      name: 'an album row: no artwork, its own cells, no wrapper',
      song: song(),
      options: { layout: 'album', number: 4, onMenu() {} },
      cells: ['album-track-num', 'album-track-info', 'album-track-duration', 'dotted'],
      row: 'album-track-row',
      duration: '3:00',
    },
    {
      name: 'an album row without a duration keeps the blank cell before More',
      song: song({ duration: '' }),
      options: { layout: 'album', number: 1, duration: 'blank', onMenu() {} },
      cells: ['album-track-num', 'album-track-info', 'album-track-duration', 'dotted'],
      row: 'album-track-row',
      duration: '',
    },
    {
      name: 'a popular track: number, artwork, title and meta, duration; no More',
      song: song(),
      options: { layout: 'artist', number: 2, more: false, onMenu() {} },
      cells: ['artist-track-num', 'artist-track-art', 'artist-track-info', 'artist-track-duration'],
      row: 'artist-track-item',
      durationCell: '.artist-track-duration',
      duration: '3:00',
    },
  ];
  for (const entry of cases) {
    test(entry.name, () => {
      const built = trackRow(entry.song, entry.options);
      const row = rowOf(built);
      assert.equal(built === row, Boolean(entry.row), 'only list rows have a wrapper');
      assert.equal(row.classList[0], entry.row ?? 'list-item');
      assert.equal(row.draggable, entry.row === 'queue-item');
      assert.deepEqual(cells(row), entry.cells);
      assert.equal(row.dataset.videoId, 'v1');
      assert.equal(row.songRecord, entry.song);
      if (entry.duration !== undefined)
        assert.equal(
          row.querySelector(entry.durationCell ?? '.list-duration').textContent,
          entry.duration,
        );
      if (entry.options.number)
        assert.equal(row.firstElementChild.textContent, String(entry.options.number));
    });
  }
});

test('artwork has its size set, loads lazily or through the list, and falls back', () => {
  const thumb = (built) => rowOf(built).querySelector('img');
  const lazy = thumb(trackRow(song(), {}));
  assert.equal(lazy.width, ARTWORK_PX);
  assert.equal(lazy.height, ARTWORK_PX);
  assert.equal(lazy.alt, '');
  assert.equal(lazy.loading, 'lazy');
  assert.equal(lazy.getAttribute('src'), '/art/v1');

  const handed = [];
  const watched = thumb(trackRow(song(), { setArtwork: (img, src) => handed.push([img, src]) }));
  assert.equal(watched.getAttribute('src'), null, 'the list sets the source itself');
  assert.deepEqual(handed, [[watched, '/art/v1']]);

  assert.equal(
    thumb(trackRow(song({ thumb: '' }), { fallbackArtwork: 'icon.png' })).getAttribute('src'),
    'icon.png',
  );
  assert.equal(
    thumb(trackRow(song({ thumbnail: '/offline/v1' }), { artwork: '/offline/v1' })).getAttribute(
      'src',
    ),
    '/offline/v1',
  );
});

test('catalogue text with markup stays text, in title, artists and the More label', () => {
  const markup = '<img src=x onerror="window.hacked=1">';
  for (const wholeArtistLink of [false, true]) {
    const row = rowOf(
      trackRow(song({ title: markup, channel: `${markup}, B` }), {
        onMenu() {},
        wholeArtistLink,
        artistsWrapClass: 'playlist-track-artist',
      }),
    );
    assert.equal(row.querySelector('.list-title').textContent, markup);
    assert.equal(row.querySelector('img:not(.list-thumb)'), null, 'no element from the text');
    const links = [...row.querySelectorAll('.list-channel .playlist-track-artist .artist-link')];
    assert.deepEqual(
      links.map((link) => link.dataset.artist),
      wholeArtistLink ? [`${markup}, B`] : [markup, 'B'],
    );
    assert.equal(row.querySelector('.playlist-track-artist').dataset.videoId, 'v1');
    assert.equal(
      row.querySelector('.dotted').getAttribute('aria-label'),
      moreLabel({ title: markup }),
    );
  }
  assert.equal(moreLabel({ title: markup }), `More options for ${markup}`);
  assert.equal(moreLabel({ title: '  ' }), 'More options for this track');
  const popular = trackRow(song(), {
    layout: 'artist',
    artists: `${markup} \u00b7 LP`,
    plainArtists: true,
  });
  assert.equal(popular.querySelector('.artist-track-meta').textContent, `${markup} \u00b7 LP`);
  assert.equal(popular.querySelectorAll('.artist-link, img:not(.artist-track-art)').length, 0);
  const queueRow = trackRow(song({ title: markup, channel: '', artist: 'Solo' }), {
    layout: 'queue',
  });
  assert.equal(queueRow.querySelector('h4.queue-title').textContent, markup);
  assert.deepEqual(
    [...queueRow.querySelectorAll('.queue-artists .artist-link')].map((link) => link.textContent),
    ['Solo'],
    'without a channel the artist field names the artists',
  );
});

test('the downloaded mark follows the downloaded ids unless the list knows better', () => {
  const saved = state.downloadedIds;
  try {
    state.downloadedIds = new Set(['v1']);
    const marked = (options) =>
      rowOf(trackRow(song(), options)).querySelector('.list-title').children.length > 0;
    assert.equal(marked({}), true);
    state.downloadedIds = new Set();
    assert.equal(marked({}), false);
    assert.equal(marked({ downloaded: true }), true);
  } finally {
    state.downloadedIds = saved;
  }
});

test('clicks: the row plays, its controls and artist links do not; menu and hover', () => {
  const calls = [];
  const row = rowOf(
    trackRow(song(), {
      number: 1,
      actions: [action()],
      onPlay: () => calls.push('play'),
      onMenu: (event, record) => calls.push(`menu ${event.type} ${record.videoId}`),
      onHover: (record) => calls.push(`hover ${record?.videoId ?? null}`),
    }),
  );
  const click = (selector) =>
    row.querySelector(selector).dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  click('.list-title');
  click('.artist-link');
  click('.list-remove');
  click('.dotted');
  const rightClick = new window.MouseEvent('contextmenu', { bubbles: true, cancelable: true });
  row.querySelector('.list-thumb').dispatchEvent(rightClick);
  row.dispatchEvent(new window.MouseEvent('mouseenter'));
  row.dispatchEvent(new window.MouseEvent('mouseleave'));
  assert.deepEqual(calls, [
    'play',
    'menu click v1',
    'menu contextmenu v1',
    'hover v1',
    'hover null',
  ]);
  assert.equal(rightClick.defaultPrevented, true, 'no browser menu over a row');
});
