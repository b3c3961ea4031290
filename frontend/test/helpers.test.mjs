import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import {
  formatTime,
  escapeHtml,
  artistList,
  artistLinksHtml,
  renderArtists,
  sanitizeFilename,
  isArabicText,
  getLyricsKey,
  lightenColor,
  getContrastColor,
  getImageUrl,
  shuffleSongsCopy,
  getOfflinePlugin,
  thumbnailAddress,
  artworkSourceSet,
} from '../public/scripts/utils/helpers.js';
import { effectiveFormat } from '../public/scripts/settings/audio-format.js';
import { state } from '../public/scripts/state.js';
import { imageCdnBaseUrl } from '../public/scripts/config.js';

test('formatTime', () => {
  const cases = [
    [0, '0:00'],
    [59.99, '0:59'],
    [61.9, '1:01'],
    [600, '10:00'],
    [3600, '60:00'],
    [3725.5, '62:05'],
    [-1, '0:00'],
    [NaN, '0:00'],
    [undefined, '0:00'],
    ['75', '0:00'],
    [null, '0:00'],
    [Infinity, '0:00'],
  ];
  for (const [input, expected] of cases)
    assert.equal(formatTime(input), expected, `formatTime(${input})`);
});

test('escapeHtml escapes every markup character, ampersand first', () => {
  const cases = [
    ['&lt;', '&amp;lt;'],
    ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'],
    ["Rock 'n' Roll & Co", 'Rock &#39;n&#39; Roll &amp; Co'],
    [42, '42'],
    [null, ''],
    [undefined, ''],
  ];
  for (const [input, expected] of cases) assert.equal(escapeHtml(input), expected);
  // What a browser shows for the escaped text is the original text.
  const { document } = new JSDOM('').window;
  const probe = document.createElement('div');
  const hostile = `&lt; <b>"x"</b> 'y'`;
  probe.innerHTML = escapeHtml(hostile);
  assert.equal(probe.textContent, hostile);
  assert.equal(probe.children.length, 0);
});

test('artist lists split at commas and drop empty names', () => {
  const cases = [
    ['A, B,,C ', ['A', 'B', 'C']],
    ['Solo', ['Solo']],
    ['', []],
    [undefined, []],
    [' , ,', []],
  ];
  for (const [input, expected] of cases) assert.deepEqual(artistList(input), expected);
  assert.equal(
    artistLinksHtml('A, B,,C '),
    '<span class="artist-link" data-artist="A">A</span>, <span class="artist-link" data-artist="B">B</span>, ' +
      '<span class="artist-link" data-artist="C">C</span>',
  );
  assert.equal(
    artistLinksHtml('"Q" & <R>'),
    '<span class="artist-link" data-artist="&quot;Q&quot; &amp; &lt;R&gt;">&quot;Q&quot; &amp; &lt;R&gt;</span>',
  );
  assert.equal(artistLinksHtml(''), '');
});

test('renderArtists fills an element with text-only artist links', () => {
  const { document } = new JSDOM('<p id="line">old <b>content</b></p>').window;
  const line = document.getElementById('line');
  renderArtists(line, 'Nina <img src=x>, Björk ,');
  const links = [...line.querySelectorAll('span.artist-link')];
  assert.deepEqual(
    links.map((link) => link.dataset.artist),
    ['Nina <img src=x>', 'Björk'],
  );
  assert.deepEqual(
    links.map((link) => link.textContent),
    ['Nina <img src=x>', 'Björk'],
  );
  assert.equal(line.querySelector('img'), null);
  assert.equal(line.textContent, 'Nina <img src=x>, Björk');
  renderArtists(line, '');
  assert.equal(line.childNodes.length, 0);
});

test('sanitizeFilename keeps ASCII letters, digits, "_" and "-", at most 100 characters', () => {
  const cases = [
    ['My Song (Live)', 'My_Song__Live_'],
    ['../../etc/passwd', '______etc_passwd'],
    ['Ünïcødé-ok_1', '_n_c_d_-ok_1'],
    [null, ''],
    [12345, '12345'],
  ];
  for (const [input, expected] of cases) assert.equal(sanitizeFilename(input), expected);
  assert.equal(sanitizeFilename('a'.repeat(150)).length, 100);
});

test('isArabicText looks at the Arabic block only', () => {
  const cases = [
    ['مرحبا', true],
    ['hello مرحبا', true],
    ['hello', false],
    ['', false],
    ['\u0750', false], // Arabic Supplement
    ['\uFB50', false], // Arabic Presentation Forms-A
    ['שלום', false],
  ];
  for (const [input, expected] of cases) assert.equal(isArabicText(input), expected, input);
});

test('getLyricsKey and effectiveFormat', () => {
  assert.equal(getLyricsKey('  abc '), 'abc');
  assert.equal(getLyricsKey(123), '123');
  assert.equal(getLyricsKey(undefined), '');
  assert.equal(getLyricsKey(null), '');

  const saved = { dataSaver: state.dataSaver, audioFormat: state.audioFormat };
  try {
    for (const [dataSaver, audioFormat, expected] of [
      [false, 'm4a', 'm4a'],
      [true, 'm4a', 'data_saver'],
      [false, 'flac', 'flac'],
    ]) {
      Object.assign(state, { dataSaver, audioFormat });
      assert.equal(effectiveFormat(), expected);
    }
  } finally {
    Object.assign(state, saved);
  }
});

test('lightenColor adds to each component and caps at 255', () => {
  const cases = [
    ['#0a1628', 8, '#121e30'],
    ['#0a1628', 18, '#1c283a'],
    ['#0a1628', 32, '#2a3648'],
    ['#f0f0f0', 32, '#ffffff'],
    ['#FFFFFF', 8, '#ffffff'],
    ['#00ff80', 200, '#c8ffff'],
    ['000000', 1, '#010101'],
  ];
  for (const [color, amount, expected] of cases)
    assert.equal(lightenColor(color, amount), expected, `${color}+${amount}`);
  // Not a six-digit colour: handed back rather than turned into a wrong one.
  assert.equal(lightenColor('rgb(1,2,3)', 8), 'rgb(1,2,3)');
});

test('getContrastColor picks black on light and white on dark colours', () => {
  const cases = [
    ['#fff', '#000000'],
    ['#ffffff', '#000000'],
    ['#3b82f6', '#ffffff'],
    ['#f5f5f7', '#000000'],
    ['#000', '#ffffff'],
    ['#808080', '#000000'],
    ['#7f7f7f', '#ffffff'],
    ['#FF0', '#000000'],
  ];
  for (const [color, expected] of cases) assert.equal(getContrastColor(color), expected, color);
});

test('thumbnailAddress asks for the small size of a catalogue picture, directly or through the relay', () => {
  const relay = (address) => `/api/proxy-image?url=${encodeURIComponent(address)}`;
  const cases = [
    [relay('https://img.example/a/b/640x640.jpg'), relay('https://img.example/a/b/160x160.jpg')],
    ['https://img.example/a/640x640.webp', 'https://img.example/a/160x160.jpg'],
    ['https://img.example/a/160x160.jpg', 'https://img.example/a/160x160.jpg'],
    [
      relay('https://img.example/a/96x96.png'),
      relay('https://img.example/a/96x96.png'),
      'already smaller: never asks for more',
    ],
    [
      'https://img.example/a/cover.jpg',
      'https://img.example/a/cover.jpg',
      'no size in the address',
    ],
    [
      'http://img.example/a/640x640.jpg',
      'http://img.example/a/640x640.jpg',
      'not a catalogue picture address',
    ],
    [
      '/api/proxy-image?url=https%3A%2F%2Fimg.example%2F640x640.jpg&w=1',
      '/api/proxy-image?url=https%3A%2F%2Fimg.example%2F640x640.jpg&w=1',
      'a relay address with more than the picture',
    ],
    ['/api/proxy-image?url=%E0%A4%A', '/api/proxy-image?url=%E0%A4%A', 'undecodable'],
    ['icon.png', 'icon.png'],
    ['  ', ''],
    [undefined, ''],
  ];
  for (const [input, expected, label] of cases)
    assert.equal(thumbnailAddress(input), expected, label ?? String(input));
});

test('artworkSourceSet offers the small and the full picture by width, or nothing to choose from', () => {
  const relay = (address) => `/api/proxy-image?url=${encodeURIComponent(address)}`;
  assert.equal(
    artworkSourceSet(relay('https://img.example/a/640x640.jpg')),
    `${relay('https://img.example/a/160x160.jpg')} 160w, ${relay('https://img.example/a/640x640.jpg')} 640w`,
  );
  assert.equal(
    artworkSourceSet('https://img.example/a/750x750.jpg'),
    'https://img.example/a/160x160.jpg 160w, https://img.example/a/750x750.jpg 750w',
  );
  for (const single of [
    'https://img.example/a/160x160.jpg',
    'https://img.example/a/cover.jpg',
    'icon.png',
    '',
    undefined,
  ]) {
    assert.equal(artworkSourceSet(single), '', String(single));
  }
});

test('getImageUrl wraps image addresses and ids for the image relay', () => {
  const unwrap = (address) => {
    const prefix = '/api/proxy-image?url=';
    assert.ok(address.startsWith(prefix), address);
    return decodeURIComponent(address.slice(prefix.length));
  };
  const cases = [
    ['https://img.example/a/640x640.jpg', 320, 'https://img.example/a/320x320.jpg'],
    ['https://img.example/a/100x100.webp', undefined, 'https://img.example/a/750x750.jpg'],
    ['https://img.example/a/64x64.png', 64, 'https://img.example/a/64x64.jpg'],
    ['https://img.example/a/cover.jpg', 320, 'https://img.example/a/cover.jpg'],
    ['https://img.example/a/640x640.gif', 320, 'https://img.example/a/640x640.gif'],
    ['https://img.example/p?x=1&y=2', 320, 'https://img.example/p?x=1&y=2'],
    [
      'ab12-cd34-ef56-0a1b-22cc',
      500,
      `${imageCdnBaseUrl}/images/ab12/cd34/ef56/0a1b/22cc/500x500.jpg`,
    ],
  ];
  for (const [input, size, expected] of cases) {
    assert.equal(
      unwrap(size === undefined ? getImageUrl(input) : getImageUrl(input, size)),
      expected,
      input,
    );
  }
  const idAddress = unwrap(getImageUrl('ab12-cd34-ef56-0a1b-22cc', 500));
  const segments = idAddress.slice(`${imageCdnBaseUrl}/images/`.length).split('/');
  assert.equal(segments.length, 6); // five id groups and the size file
  assert.match(imageCdnBaseUrl, /^https:\/\/[^/]+$/);
  // The query text is one encoded component: nothing leaks into the relay's own query.
  assert.doesNotMatch(getImageUrl('https://img.example/p?x=1&y=2').split('?url=')[1], /[&?=]/);
  for (const empty of ['', null, undefined]) assert.equal(getImageUrl(empty), '');
});

test('shuffleSongsCopy returns a shuffled copy by Fisher-Yates', () => {
  const songs = ['a', 'b', 'c', 'd', 'e'];
  // random() always 0 picks j = 0 each step: a, b, c, d, e -> b, c, d, e, a
  assert.deepEqual(
    shuffleSongsCopy(songs, () => 0),
    ['b', 'c', 'd', 'e', 'a'],
  );
  // random() just below 1 picks j = i: nothing moves
  assert.deepEqual(
    shuffleSongsCopy(songs, () => 0.9999),
    songs,
  );
  assert.deepEqual(songs, ['a', 'b', 'c', 'd', 'e']);
  assert.notEqual(shuffleSongsCopy(songs), songs);
  assert.deepEqual(shuffleSongsCopy([]), []);
  assert.deepEqual(shuffleSongsCopy(undefined), []);

  // Every permutation of three items is reachable and roughly equally likely.
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const counts = new Map();
  for (let run = 0; run < 6000; run += 1) {
    const key = shuffleSongsCopy(['x', 'y', 'z'], random).join('');
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  assert.equal(counts.size, 6);
  for (const count of counts.values())
    assert.ok(count > 800 && count < 1200, `skewed: ${[...counts]}`);
});

test('getOfflinePlugin finds a container plug-in only when one is published', () => {
  assert.equal(getOfflinePlugin(), undefined);
  const plugin = { save() {} };
  globalThis.Capacitor = { Plugins: { OfflineStorage: plugin } };
  try {
    assert.equal(getOfflinePlugin(), plugin);
  } finally {
    delete globalThis.Capacitor;
  }
});
