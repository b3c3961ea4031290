// Playlist import: reading M3U, XSPF and CSV files in their odd encodings and
// shapes, matching their songs and a linked playlist's tracks against search
// replies, searching a few at a time with cancelling, and the linked-playlist
// checklist and the file report in jsdom against a small in-memory catalogue.
import { test, describe, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, settle } from '../test-support/player-env.mjs';

const { window, document } = installPlayerPage();
globalThis.DOMParser = window.DOMParser;
const { state } = await import('../public/scripts/state.js');
const files = await import('../public/scripts/library/playlist-files.js');
const match = await import('../public/scripts/library/import-match.js');
const flow = await import('../public/scripts/library/import.js');

const $ = (id) => document.getElementById(id);
const utf8 = (text) => new TextEncoder().encode(text);
const latin1 = (text) => Uint8Array.from(text, (character) => character.charCodeAt(0));
function utf16(text, { bigEndian = false, mark = true } = {}) {
  const bytes = [];
  if (mark) bytes.push(...(bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]));
  for (const character of text) {
    const code = character.charCodeAt(0);
    bytes.push(...(bigEndian ? [code >> 8, code & 0xff] : [code & 0xff, code >> 8]));
  }
  return Uint8Array.from(bytes);
}
const songsOf = (playlist) => playlist.entries.map(({ artist, title }) => [artist, title]);

describe('playlist files', () => {
  const m3u =
    '#EXTM3U\r\n#PLAYLIST:Evening\r\n#EXTINF:245 tvg-name="a,b",Aurora Vale - Midnight Signals\r\n/music/a.flac\r\n' +
    '#EXTINF:-1,Glass Mirrors\r\nhttp://radio.invalid/stream\r\n';
  const cases = [
    [
      'M3U: #EXTINF artist and title, a comma inside a quoted attribute, a #PLAYLIST name',
      'list.m3u',
      utf8(m3u),
      'Evening',
      [
        ['Aurora Vale', 'Midnight Signals'],
        ['', 'Glass Mirrors'],
      ],
    ],
    [
      'M3U8 with a byte-order mark and accents',
      'list.m3u8',
      utf8('\ufeff#EXTM3U\n#EXTINF:1,Beyoncé – Café Nights\nc.mp3\n'),
      'list',
      [['Beyoncé', 'Café Nights']],
    ],
    [
      'Latin-1 M3U from an older player',
      'old.m3u',
      latin1('#EXTINF:200,Beyonc\u00e9 - Caf\u00e9 Nights\r\nC:\\Music\\x.mp3\r\n'),
      'old',
      [['Beyoncé', 'Café Nights']],
    ],
    [
      'UTF-16 M3U with a byte-order mark',
      'wide.m3u',
      utf16('#EXTM3U\r\n#EXTINF:1,Nadia Karim - Wild Engines\r\nw.mp3\r\n'),
      'wide',
      [['Nadia Karim', 'Wild Engines']],
    ],
    [
      'UTF-16 big-endian M3U without a mark',
      'be.m3u',
      utf16('#EXTINF:1,Nadia Karim - Wild Engines\nw.mp3\n', { bigEndian: true, mark: false }),
      'be',
      [['Nadia Karim', 'Wild Engines']],
    ],
    [
      'M3U of bare paths: names come from the file names',
      'paths.m3u',
      utf8(
        'Music/Aurora Vale/03 - Aurora Vale - Secret Gardens.flac\nfile:///home/m/Glass%20Mirrors.mp3\n',
      ),
      'paths',
      [
        ['Aurora Vale', 'Secret Gardens'],
        ['', 'Glass Mirrors'],
      ],
    ],
    [
      'M3U: an #EXTINF without a name uses the path; a last #EXTINF without a path still counts',
      'odd.m3u',
      utf8(
        '#EXTINF:10,\nKestrel & Finch - Golden Horizon.ogg\n#EXTINF:3,Nadia Karim - Wild Engines\n',
      ),
      'odd',
      [
        ['Kestrel & Finch', 'Golden Horizon'],
        ['Nadia Karim', 'Wild Engines'],
      ],
    ],
    [
      'XSPF: creator, title, entities, a track without a title named by its location',
      'mix.xspf',
      utf8(
        '<?xml version="1.0" encoding="UTF-8"?>\n<playlist version="1" xmlns="http://xspf.org/ns/0/"><title>Road &amp; Rain</title><trackList>' +
          '<track><creator>Kestrel &amp; Finch</creator><title>Glass Mirrors</title><album>Hollow Tides</album><duration>201000</duration></track>' +
          '<track><location>file:///m/Nadia%20Karim%20-%20Wild%20Engines.flac</location></track>' +
          '<track><creator>Only An Artist</creator></track></trackList></playlist>',
      ),
      'Road & Rain',
      [
        ['Kestrel & Finch', 'Glass Mirrors'],
        ['Nadia Karim', 'Wild Engines'],
        ['Only An Artist', ''],
      ],
    ],
    [
      'XSPF declared Latin-1 and written so',
      'latin.xspf',
      latin1(
        '<?xml version="1.0" encoding="ISO-8859-1"?><playlist xmlns="http://xspf.org/ns/0/"><trackList><track><creator>Beyonc\u00e9</creator><title>Caf\u00e9 Nights</title></track></trackList></playlist>',
      ),
      'latin',
      [['Beyoncé', 'Café Nights']],
    ],
    [
      'CSV: header in any order, quoted fields with commas, quotes and a line break, a byte-order mark',
      'export.csv',
      utf8(
        '\ufeffAlbum,"Title",Artist\r\nHollow Tides,"Glass Mirrors, Part ""2""",Kestrel & Finch\r\n"Two\nLines",Wild Engines,"Nadia Karim"\r\n,,\r\n',
      ),
      'export',
      [
        ['Kestrel & Finch', 'Glass Mirrors, Part "2"'],
        ['Nadia Karim', 'Wild Engines'],
      ],
    ],
    [
      'CSV exported from a streaming service, separated by semicolons',
      'liked.csv',
      utf8(
        'Track URI;Track Name;Artist Name(s);Album Name\nx:1;Midnight Signals;Aurora Vale;Silver Harbor\nx:2;;Aurora Vale;\n',
      ),
      'liked',
      [
        ['Aurora Vale', 'Midnight Signals'],
        ['Aurora Vale', ''],
      ],
    ],
    [
      'a file without an extension recognised by its #EXTINF lines',
      'Downloads/playlist',
      utf8('#EXTINF:1,Nadia Karim - Wild Engines\nw.mp3\n'),
      'playlist',
      [['Nadia Karim', 'Wild Engines']],
    ],
  ];
  for (const [name, fileName, bytes, title, songs] of cases) {
    test(name, () => {
      const playlist = files.readPlaylistFile(fileName, bytes);
      assert.equal(playlist.title, title);
      assert.deepEqual(songsOf(playlist), songs);
    });
  }

  test('durations and albums are kept where the file has them', () => {
    const [first] = files.readPlaylistFile('a.m3u', utf8(m3u)).entries;
    assert.deepEqual(first, {
      artist: 'Aurora Vale',
      title: 'Midnight Signals',
      album: '',
      duration: 245,
      location: '/music/a.flac',
    });
    const xspf = files.readPlaylistFile('m.xspf', cases[7][2]).entries[0];
    assert.equal(xspf.duration, 201);
    assert.equal(xspf.album, 'Hollow Tides');
  });

  test('files that are not playlists are refused with a message for the user', () => {
    const tooMany = utf8(
      `title,artist\n${'Song,Someone\n'.repeat(files.MAX_PLAYLIST_ENTRIES + 1)}`,
    );
    const refusals = [
      ['empty.m3u', new Uint8Array(0), /The file is empty/],
      ['blank.csv', utf8(' \r\n\t\n'), /The file is empty/],
      [
        'cover.m3u',
        Uint8Array.from([
          0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52,
        ]),
        /binary data/,
      ],
      [
        'noise.csv',
        Uint8Array.from({ length: 600 }, (_, i) => ((i * 7919) % 31) + 1),
        /binary data/,
      ],
      [
        'broken.xspf',
        utf8('<?xml version="1.0"?><playlist><trackList><track></trackList>'),
        /not valid XML/,
      ],
      ['feed.xspf', utf8('<?xml version="1.0"?><rss><channel/></rss>'), /not an XSPF playlist/],
      ['nohead.csv', utf8('Glass Mirrors,Kestrel & Finch\n'), /names its artist and title columns/],
      ['notes.txt', utf8('Buy milk.\nCall Ana.\n'), /M3U, M3U8, XSPF and CSV/],
      ['only-comments.m3u', utf8('#EXTM3U\n# nothing here\n'), /No songs were found/],
      ['huge.csv', tooMany, /at most 10000/],
    ];
    for (const [fileName, bytes, message] of refusals) {
      assert.throws(() => files.readPlaylistFile(fileName, bytes), message, fileName);
    }
    // A 50 MB file is refused by its size, before it is read.
    assert.throws(() => files.checkPlaylistFileSize(50 * 1024 * 1024), /too large for a playlist/);
    assert.doesNotThrow(() => files.checkPlaylistFileSize(files.MAX_PLAYLIST_FILE_BYTES));
  });

  test('a playlist of the largest size allowed is read whole', () => {
    const lines = Array.from(
      { length: files.MAX_PLAYLIST_ENTRIES },
      (_, i) => `#EXTINF:1,Artist ${i} - Song ${i}\n/m/${i}.mp3`,
    );
    const playlist = files.readPlaylistFile('big.m3u', utf8(`#EXTM3U\n${lines.join('\n')}\n`));
    assert.equal(playlist.entries.length, files.MAX_PLAYLIST_ENTRIES);
    assert.deepEqual(songsOf(playlist).at(-1), [
      `Artist ${files.MAX_PLAYLIST_ENTRIES - 1}`,
      `Song ${files.MAX_PLAYLIST_ENTRIES - 1}`,
    ]);
  });
});

describe('matching', () => {
  const catalogue = [
    { id: '1', name: 'Midnight Signals', artist: 'Aurora Vale', album_pic: 'p1' },
    { id: '2', name: 'Distant Storms', artist: 'Aurora Vale, Kestrel & Finch' },
    { id: '3', name: 'Café Nights', artist: 'Beyoncé' },
    { id: '4', name: 'Midnight Signals', artist: 'Someone Covering' },
    { id: '5', name: "Don't Stop", artist: 'Nadia Karim' },
  ];
  test('a file song is found by title and artist, whatever the case, accents, "feat." parts and version suffixes', () => {
    const cases = [
      ['AURORA VALE', 'midnight signals', '1'],
      ['Aurora Vale', 'Midnight Signals (Remastered 2011)', '1'],
      ['Aurora Vale', 'Midnight Signals - 2011 Remaster', '1'],
      ['Aurora Vale', 'Midnight Signals [Live]', '1'],
      ['Aurora Vale feat. Mira', 'Midnight Signals', '1'],
      ['Aurora Vale', 'Midnight Signals (feat. Mira)', '1'],
      ['Aurora Vale', 'Midnight Signals ft. Mira', '1'],
      ['Someone Covering', 'Midnight Signals', '4'],
      ['Kestrel and Finch', 'Distant Storms', '2'],
      ['Beyonce', 'Cafe Nights', '3'],
      ['nadia karim', 'Dont Stop', '5'],
      ['', 'Midnight Signals', '1'],
      ['Somebody Else', 'Midnight Signals', null],
      ['Aurora Vale', 'Midnight', null],
      ['Aurora Vale', 'Midnight Signals Part Two', null],
      ['Aurora Vale', '', null],
    ];
    for (const [artist, title, expected] of cases) {
      assert.equal(
        match.chooseFileMatch(catalogue, { artist, title })?.id ?? null,
        expected,
        `${artist} / ${title}`,
      );
    }
  });

  test("a linked playlist's track is matched by artist alone, as the catalogue ranks it", () => {
    const cases = [
      ['Aurora Vale', '1'],
      ['  aurora VALE ', '1'],
      // A duet listed as two names contains the catalogue artist.
      ['Aurora Vale, Kestrel & Finch', '1'],
      ['Kestrel & Finch', '2'],
      ['', null],
      [undefined, null],
      ['Nobody Known', null],
    ];
    for (const [artists, expected] of cases)
      assert.equal(
        match.chooseSourceMatch(catalogue, artists)?.id ?? null,
        expected,
        String(artists),
      );
    assert.deepEqual(
      match.importResult({ name: 'X', artists: 'Aurora Vale', albumImage: 'a.jpg' }, catalogue[0]),
      {
        spotifyName: 'X',
        spotifyArtists: 'Aurora Vale',
        matched: true,
        videoId: '1',
        title: 'Midnight Signals',
        artist: 'Aurora Vale',
        thumb: 'p1',
      },
    );
    assert.deepEqual(match.importResult({ albumImage: 'a.jpg' }, null), {
      spotifyName: 'Unknown',
      spotifyArtists: '',
      matched: false,
      videoId: null,
      title: 'Unknown',
      artist: '',
      thumb: 'a.jpg',
    });
  });

  test('a file song searches title and artist, then the title alone; a failed search is "not found"', async () => {
    const queries = [];
    const search = async (query) => {
      queries.push(query);
      if (query === 'Midnight Signals') return catalogue;
      if (query.startsWith('Wild')) throw new Error('status 500');
      return [];
    };
    const found = await match.matchFileEntry(
      { artist: 'Aurora Vale feat. Mira', title: 'Midnight Signals (Live)' },
      { search },
    );
    assert.deepEqual(queries, ['Midnight Signals Aurora Vale', 'Midnight Signals']);
    assert.deepEqual(found, {
      videoId: '1',
      title: 'Midnight Signals',
      thumb: 'p1',
      channel: 'Aurora Vale',
      duration: '',
    });
    assert.equal(
      await match.matchFileEntry({ artist: 'Nadia Karim', title: 'Wild Engines' }, { search }),
      null,
    );
    assert.equal(
      await match
        .matchSourceTrack({ name: 'Wild Engines', artists: 'Nadia Karim' }, { search })
        .then((r) => r.matched),
      false,
    );
  });

  test('a song listed several times, however written, is looked up once', async () => {
    const queries = [];
    const search = async (query) => {
      queries.push(query);
      return catalogue;
    };
    const entries = [
      { artist: 'Aurora Vale', title: 'Midnight Signals' },
      { artist: 'Nobody', title: 'Nothing' },
      { artist: 'AURORA VALE', title: 'Midnight Signals (Remastered)' },
      { artist: 'Aurora Vale', title: 'Midnight Signals' },
    ];
    const progress = [];
    const found = await match.matchFileEntries(entries, {
      search,
      onProgress: (done, total) => progress.push(`${done}/${total}`),
    });
    assert.deepEqual(
      found.map((song) => song?.videoId ?? null),
      ['1', null, '1', '1'],
    );
    assert.deepEqual(queries, ['Midnight Signals Aurora Vale', 'Nothing Nobody', 'Nothing']);
    assert.deepEqual(progress, ['1/2', '2/2']);
  });

  test('a lookup gives up with a message once the catalogue fails song after song, not on songs that are missing', async () => {
    const entries = Array.from({ length: 200 }, (_, i) => ({ artist: 'Band', title: `Song ${i}` }));
    let asked = 0;
    const failing = async () => {
      asked += 1;
      throw new Error('status 502');
    };
    await assert.rejects(match.matchFileEntries(entries, { search: failing }), {
      message: match.CATALOGUE_NOT_ANSWERING,
    });
    assert.ok(
      asked <= 2 * (match.FAILED_LOOKUPS_BEFORE_GIVING_UP + match.IMPORT_SEARCH_LANES),
      `${asked} searches before giving up`,
    );

    // Missing songs, and failures that answered songs interrupt, go through to the end.
    let n = 0;
    const patchy = async () => {
      n += 1;
      if (n % 5 === 0) return [];
      throw new Error('status 502');
    };
    const found = await match.matchFileEntries(entries.slice(0, 60), { search: patchy });
    assert.equal(found.length, 60);
    assert.ok(found.every((song) => song === null));
  });

  test('a playlist of the largest size is looked up through to the end with progress', async () => {
    const entries = Array.from({ length: 10000 }, (_, i) => ({
      artist: `Artist ${i % 97}`,
      title: `Title ${i}`,
    }));
    // Every tenth title is in the catalogue.
    const search = async (query) => {
      const [, number, artist] = query.match(/^Title (\d+)(?: (Artist \d+))?$/);
      return Number(number) % 10 === 7
        ? [{ id: number, name: `Title ${number}`, artist: artist ?? `Artist ${number % 97}` }]
        : [];
    };
    let last = null;
    const found = await match.matchFileEntries(entries, {
      search,
      onProgress: (done, total) => {
        last = [done, total];
      },
    });
    assert.deepEqual(last, [10000, 10000]);
    assert.equal(found.filter(Boolean).length, 1000);
  });

  test('a search the catalogue does not answer in time fails, and cancelling stops it at once', async () => {
    const saved = globalThis.fetch;
    globalThis.fetch = (address, { signal }) =>
      new Promise((resolve, reject) => {
        signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    try {
      await assert.rejects(match.searchCatalogue('slow', undefined, { timeLimitMs: 20 }), {
        message: 'the catalogue did not answer the search in time',
      });
      const controller = new AbortController();
      const cancelled = match.searchCatalogue('slow', controller.signal);
      controller.abort();
      await assert.rejects(cancelled, { name: 'AbortError' });
    } finally {
      globalThis.fetch = saved;
    }
  });

  test('searches run a few at a time, keep their order, report progress and stop when cancelled', async () => {
    let running = 0;
    let most = 0;
    let started = 0;
    const progress = [];
    const work = async (item) => {
      started += 1;
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 1 + (item % 3)));
      running -= 1;
      return item * 2;
    };
    const items = Array.from({ length: 30 }, (_, i) => i);
    const doubled = await match.mapInLanes(items, 4, work, {
      onProgress: (done, total) => progress.push([done, total]),
    });
    assert.deepEqual(
      doubled,
      items.map((i) => i * 2),
    );
    assert.equal(most, 4);
    assert.deepEqual(progress.at(-1), [30, 30]);
    assert.equal(progress.length, 30);

    started = 0;
    const controller = new AbortController();
    const cancelled = match.mapInLanes(items, 4, work, {
      signal: controller.signal,
      onProgress: (done) => {
        if (done === 5) controller.abort();
      },
    });
    await assert.rejects(cancelled, { name: 'AbortError' });
    assert.ok(started < 12, `${started} items started after cancelling at 5`);
  });
});

// A catalogue for the import flows: the linked playlist reply, search over
// `tracks`, and the user's playlists.
// Search answers the tracks whose title is in the query, leaving the choice to the page.
function fakeCatalogue({
  linked = null,
  linkedStatus = 200,
  tracks = [],
  searchDelay = 0,
  addDelay = 0,
} = {}) {
  const catalogue = { requests: [], playlists: [], nextId: 7 };
  globalThis.fetch = async (address, init = {}) => {
    const method = init.method || 'GET';
    const path = String(address);
    const body = init.body ? JSON.parse(init.body) : null;
    catalogue.requests.push({ method, path, body });
    if (path.startsWith('/api/spotifyinfo/playlist')) {
      return new Response(typeof linked === 'string' ? linked : JSON.stringify(linked), {
        status: linkedStatus,
      });
    }
    if (path.startsWith('/api/search')) {
      if (searchDelay) await new Promise((resolve) => setTimeout(resolve, searchDelay));
      const query = decodeURIComponent(path.split('q=')[1]).toLowerCase();
      return Response.json({ tracks: tracks.filter((t) => query.includes(t.name.toLowerCase())) });
    }
    if (method === 'POST' && path === '/playlists') {
      const created = { id: catalogue.nextId++, name: body.name, songs: [] };
      catalogue.playlists.push(created);
      return Response.json(created, { status: 201 });
    }
    const add = path.match(/^\/playlists\/(\d+)\/songs$/);
    if (method === 'POST' && add) {
      if (addDelay) await new Promise((resolve) => setTimeout(resolve, addDelay));
      catalogue.playlists.find((p) => p.id === Number(add[1])).songs.push(body);
      return Response.json({ success: true, added: true }, { status: 201 });
    }
    if (method === 'GET' && path.startsWith('/playlists'))
      return Response.json({ playlists: catalogue.playlists });
    return Response.json({ error: 'Not found' }, { status: 404 });
  };
  return catalogue;
}

const tracks = [
  { id: '11', name: 'Midnight Signals', artist: 'Aurora Vale', album_pic: 'm.jpg' },
  { id: '12', name: 'Glass Mirrors', artist: 'Kestrel & Finch', album_pic: 'g.jpg' },
  { id: '13', name: 'Wild Engines', artist: 'Nadia Karim', album_pic: 'w.jpg' },
];
const source = [
  { name: 'Midnight Signals', artists: 'Aurora Vale' },
  { name: 'Lost Song', artists: '' },
  { name: 'Glass Mirrors', artists: 'Kestrel & Finch, Aurora Vale' },
  { name: 'Wild Engines', artists: 'Nadia Karim' },
];

async function until(check) {
  for (let i = 0; i < 200 && !check(); i += 1) await settle();
  assert.ok(check(), 'the page did not get there');
}

const gridText = () => $('resultsGrid').textContent;
const toast = () => $('toast')?.textContent ?? '';
const checkboxes = () => [...document.querySelectorAll('#resultsGrid .import-check')];

beforeEach(() => {
  Object.assign(state, { currentUser: 'mira', likedSongsPlaylistId: 1, navHistory: [] });
  localStorage.clear();
});

describe('a linked playlist', () => {
  test("fetch failures end on the import screen with the catalogue's message", async () => {
    const cases = [
      [
        JSON.stringify({ error: 'This catalogue cannot read playlists from Spotify.' }),
        502,
        'Error: This catalogue cannot read playlists from Spotify.',
      ],
      ['<html>Bad gateway</html>', 502, 'Error: Failed to fetch playlist'],
      [JSON.stringify({ tracks: [] }), 200, 'No tracks found in this playlist.'],
    ];
    for (const [linked, linkedStatus, expected] of cases) {
      fakeCatalogue({ linked, linkedStatus });
      await flow.processImportPlaylist(' https://open.spotify.com/playlist/x ');
      assert.equal(gridText(), expected);
      assert.equal($('viewTitle').textContent, 'Import Playlist');
      assert.equal($('sectionLabel').textContent, '');
    }
  });

  test(
    'a catalogue that never answers ends on the import screen with an error, not a wait',
    { timeout: 10000 },
    async () => {
      globalThis.fetch = (address, { signal } = {}) =>
        new Promise((resolve, reject) => {
          signal?.addEventListener('abort', () =>
            reject(new DOMException('aborted', 'AbortError')),
          );
        });
      mock.timers.enable({ apis: ['setTimeout'] });
      try {
        const running = flow.processImportPlaylist('https://open.spotify.com/playlist/x');
        await Promise.resolve();
        assert.equal(gridText(), 'Fetching playlist from Spotify...');
        mock.timers.tick(flow.PLAYLIST_FETCH_TIMEOUT_MS);
        await running;
      } finally {
        mock.timers.reset();
      }
      assert.equal(gridText(), 'Error: The catalogue did not answer in time');
    },
  );

  test('the checklist: found rows checked, missing rows locked, the count follows the boxes', async () => {
    const catalogue = fakeCatalogue({ linked: { tracks: source }, tracks });
    await flow.processImportPlaylist('https://open.spotify.com/playlist/x');
    assert.equal(
      catalogue.requests[0].path,
      `/api/spotifyinfo/playlist?url=${encodeURIComponent('https://open.spotify.com/playlist/x')}`,
    );
    assert.equal($('sectionLabel').textContent, '3/4 tracks found');
    assert.deepEqual(
      checkboxes().map((box) => [box.checked, box.disabled]),
      [
        [true, false],
        [false, true],
        [true, false],
        [true, false],
      ],
    );
    assert.deepEqual(
      [...document.querySelectorAll('.import-status')].map((s) => s.textContent),
      ['Found', 'Not found', 'Found', 'Found'],
    );
    assert.equal($('importSelectedBtn').textContent, 'Import Selected (3)');
    checkboxes()[3].checked = false;
    checkboxes()[3].dispatchEvent(new window.Event('change'));
    assert.equal($('importSelectedBtn').textContent, 'Import Selected (2)');
  });

  test('confirming names the playlist after the first song and adds the chosen songs in order', async () => {
    for (const [keep, name] of [
      [[0, 2, 3], 'Imported: Midnight Signals & 2 more'],
      [[2], 'Imported: Glass Mirrors'],
    ]) {
      const catalogue = fakeCatalogue({ linked: { tracks: source }, tracks });
      await flow.processImportPlaylist('https://open.spotify.com/playlist/x');
      for (const box of checkboxes()) box.checked = keep.includes(Number(box.dataset.index));
      $('importSelectedBtn').click();
      await until(
        () =>
          $('viewTitle').textContent === 'Library' &&
          $('resultsGrid').querySelector('.tabs-container'),
      );
      const [created] = catalogue.playlists;
      assert.equal(created.name, name);
      assert.deepEqual(
        catalogue.requests.find((r) => r.method === 'POST' && r.path === '/playlists').body,
        { name, username: 'mira' },
      );
      assert.deepEqual(
        created.songs.map((s) => s.videoId),
        keep.map((i) => ({ 0: '11', 2: '12', 3: '13' })[i]),
      );
      assert.deepEqual(created.songs[0], {
        videoId: keep[0] === 0 ? '11' : '12',
        title: keep[0] === 0 ? 'Midnight Signals' : 'Glass Mirrors',
        thumbnail: keep[0] === 0 ? 'm.jpg' : 'g.jpg',
        artist: keep[0] === 0 ? 'Aurora Vale' : 'Kestrel & Finch',
      });
      assert.equal(toast(), `Imported ${keep.length} songs to "${name}"`);
    }
  });

  test('with every box unchecked nothing is created', async () => {
    const catalogue = fakeCatalogue({ linked: { tracks: source }, tracks });
    await flow.processImportPlaylist('https://open.spotify.com/playlist/x');
    for (const box of checkboxes()) box.checked = false;
    $('importSelectedBtn').click();
    await settle();
    assert.equal(toast(), 'No tracks selected');
    assert.equal(catalogue.requests.filter((r) => r.method === 'POST').length, 0);
  });
});

describe('a playlist file in the dialog', () => {
  const file = (text, name) => new File([text], name);

  test('reports what was found and what was not, then creates the playlist', async () => {
    const catalogue = fakeCatalogue({ tracks });
    $('importPlaylistModal').style.display = 'flex';
    flow.resetImportFiles();
    const m3u =
      '#EXTM3U\n#EXTINF:1,AURORA VALE - Midnight Signals (Remastered)\na.mp3\n#EXTINF:1,The Unknowns - A Song Nobody Has\nb.mp3\n' +
      '#EXTINF:1,Aurora Vale - Midnight Signals\na2.mp3\n#EXTINF:1,Nádia Karim - Wild Engines\nc.mp3\n';
    await flow.importPlaylistFile(file(m3u, 'Evening Mix.m3u'));
    assert.equal($('importFileSummary').textContent, 'Found 3 of 4 songs in "Evening Mix".');
    assert.deepEqual(
      [...$('importFileMissing').children].map((li) => li.textContent),
      ['The Unknowns \u2013 A Song Nobody Has'],
    );
    assert.equal($('importFileCreate').textContent, 'Create Playlist (2 songs)');
    $('importFileName').value = '  Evening  ';
    $('importFileCreate').click();
    await until(
      () =>
        $('importPlaylistModal').style.display === 'none' &&
        $('resultsGrid').querySelector('.tabs-container'),
    );
    const [created] = catalogue.playlists;
    assert.equal(created.name, 'Evening');
    assert.deepEqual(
      created.songs.map((s) => s.videoId),
      ['11', '13'],
    );
    assert.equal(toast(), 'Imported 2 songs to "Evening"');
  });

  test('a bad file gives its message in the dialog; cancelling stops the look-ups', async () => {
    const catalogue = fakeCatalogue({ tracks, searchDelay: 5 });
    flow.resetImportFiles();
    await flow.importPlaylistFile(file('', 'empty.m3u'));
    assert.equal($('importFileStatus').textContent, 'The file is empty.');
    assert.notEqual($('importFileArea').style.display, 'none');

    const many = `title,artist\n${Array.from({ length: 400 }, (_, i) => `Song ${i},Artist ${i}\n`).join('')}`;
    const running = flow.importPlaylistFile(file(many, 'many.csv'));
    await until(() =>
      /Looking up songs\.\.\. [1-9]\d* \/ 400/.test($('importFileStatus').textContent),
    );
    assert.equal($('importFileArea').style.display, 'none');
    $('importFileCancel').click();
    await running;
    assert.equal($('importFileStatus').textContent, 'Import cancelled.');
    const searched = catalogue.requests.filter((r) => r.path.startsWith('/api/search')).length;
    assert.ok(searched < 100, `${searched} searches after cancelling`);
    assert.equal(catalogue.playlists.length, 0);
  });

  test('cancelling while songs are added keeps what was added and says so', async () => {
    const catalogue = fakeCatalogue({ tracks, addDelay: 20 });
    $('importPlaylistModal').style.display = 'flex';
    flow.resetImportFiles();
    const csv =
      'artist,title\nAurora Vale,Midnight Signals\nKestrel & Finch,Glass Mirrors\nNadia Karim,Wild Engines\n';
    await flow.importPlaylistFile(file(csv, 'three.csv'));
    $('importFileCreate').click();
    await until(() => /Adding songs\.\.\. 1 \/ 3/.test($('importFileStatus').textContent));
    // Another file meanwhile is not read into the playlist being filled, and the user hears why.
    await flow.importPlaylistFile(file('artist,title\nX,Y\n', 'later.csv'));
    assert.equal(toast(), flow.STILL_ADDING);
    assert.match($('importFileStatus').textContent, /Adding songs/);
    $('importFileCancel').click();
    await until(() => toast().startsWith('Import stopped'));
    const [created] = catalogue.playlists;
    assert.equal(toast(), `Import stopped: ${created.songs.length} of 3 songs added to "three"`);
    assert.ok(
      created.songs.length >= 1 && created.songs.length < 3,
      `${created.songs.length} songs added`,
    );
    assert.equal($('importPlaylistModal').style.display, 'none');
  });
});
