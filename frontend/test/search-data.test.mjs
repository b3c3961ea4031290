// Reading search replies, the song records and snapshots built from them, and the
// recent-search list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  albumSubtitle,
  hasTracksField,
  normaliseQuery,
  normaliseSearchReply,
  limitSearchReply,
  recentSearchRecord,
  recentSearchRow,
  replyList,
  searchRequestPath,
  searchSongRecords,
  trackSnapshot,
  withRecentSearch,
} from '../public/scripts/search/search-data.js';

test('search text is trimmed and sent percent-encoded as q', () => {
  const cases = [
    ['  abc  ', 'abc', '/api/search?q=abc'],
    ['rock & roll #9?', 'rock & roll #9?', '/api/search?q=rock%20%26%20roll%20%239%3F'],
    ['a=b+c/d', 'a=b+c/d', '/api/search?q=a%3Db%2Bc%2Fd'],
    [undefined, '', null],
    [null, '', null],
    [42, '42', '/api/search?q=42'],
  ];
  for (const [input, query, path] of cases) {
    assert.equal(normaliseQuery(input), query, String(input));
    if (path) assert.equal(searchRequestPath(query), path);
  }
});

test('a reply of null or of a non-object counts as three empty lists; real objects stay as they came', () => {
  for (const reply of [null, undefined, 5, 'text']) {
    const read = normaliseSearchReply(reply);
    for (const key of ['tracks', 'artists', 'albums'])
      assert.deepEqual(replyList(read, key), [], `${reply} ${key}`);
    assert.equal(hasTracksField(read), true);
  }
  const partial = { artists: [{ name: 'A' }], albums: 'not a list' };
  assert.equal(normaliseSearchReply(partial), partial);
  assert.deepEqual(replyList(partial, 'tracks'), []);
  assert.deepEqual(replyList(partial, 'albums'), []);
  assert.equal(replyList(partial, 'artists').length, 1);
  assert.equal(hasTracksField(partial), false, 'a reply without tracks is told apart');
  assert.equal(hasTracksField([]), false, 'the start-up empty list holds no results');
});

test('reply tracks become song records; elements without a usable id are left out', () => {
  const items = [
    {
      id: 17,
      name: 'Numbered',
      artist: 'A, B',
      album: 'Dawn',
      album_pic: '/img/1',
      duration_formatted: '3:07',
    },
    { id: '  t2  ', name: '', artist: null },
    { id: '   ', name: 'Blank id' },
    { id: null, name: 'Null id' },
    { name: 'No id' },
    null,
    'junk',
    { id: 't3', name: '<b>bold</b>', artist_pic: '/img/a' },
  ];
  assert.deepEqual(searchSongRecords(items), [
    {
      videoId: '17',
      title: 'Numbered',
      thumb: '/img/1',
      channel: 'A, B',
      duration: '3:07',
      album: 'Dawn',
    },
    { videoId: 't2', title: 'Unknown', thumb: '', channel: '', duration: '' },
    {
      videoId: 't3',
      title: '<b>bold</b>',
      thumb: '',
      channel: '',
      duration: '',
      artistPic: '/img/a',
    },
  ]);
  assert.deepEqual(searchSongRecords(undefined), []);
  assert.deepEqual(searchSongRecords({ 0: { id: 1 } }), []);
});

test('a track snapshot keeps title, artist text, artwork and duration as text', () => {
  assert.deepEqual(
    trackSnapshot({ videoId: 'x', title: 'T', channel: 'A, B', thumb: '/c', duration: '1:00' }),
    { title: 'T', artist: 'A, B', cover: '/c', duration: '1:00' },
  );
  assert.deepEqual(trackSnapshot({ videoId: 'x', title: 'T', duration: 61 }), {
    title: 'T',
    artist: '',
    cover: '',
    duration: '61',
  });
});

test('recent searches: newest first, one record per exact query, at most 20', () => {
  const playing = { currentSongTitle: 'Song', currentArtist: 'Band', currentThumb: '/art' };
  let list = [];
  for (let i = 1; i <= 21; i += 1)
    list = withRecentSearch(list, recentSearchRecord(`q${i}`, playing));
  assert.equal(list.length, 20);
  assert.equal(list[0].query, 'q21');
  assert.equal(list.at(-1).query, 'q2', 'the oldest record is gone');

  const later = { currentSongTitle: 'Other', currentArtist: 'Someone', currentThumb: '/other' };
  list = withRecentSearch(list, recentSearchRecord('q10', later));
  assert.equal(list.length, 20);
  assert.deepEqual(list[0], { query: 'q10', title: 'Other', artist: 'Someone', thumb: '/other' });
  assert.equal(list.filter((r) => r.query === 'q10').length, 1);

  list = withRecentSearch(list, recentSearchRecord('Q10', later));
  assert.equal(
    list.filter((r) => r.query.toLowerCase() === 'q10').length,
    2,
    'queries compare case-sensitively',
  );

  const fromJunk = withRecentSearch(
    [null, 'old text', { query: 'a' }],
    recentSearchRecord('b', later),
  );
  assert.deepEqual(
    fromJunk.map((r) => r.query),
    ['b', 'a'],
  );
});

test('a recent search made before anything played carries the default title; rows fall back to the query', () => {
  const fresh = { currentSongTitle: 'Orvel', currentArtist: undefined, currentThumb: undefined };
  const record = recentSearchRecord('lofi', fresh);
  assert.deepEqual(record, { query: 'lofi', title: 'Orvel', artist: '', thumb: '' });
  assert.deepEqual(recentSearchRow(record, 'icon.png'), {
    title: 'Orvel',
    subtitle: '',
    thumb: 'icon.png',
  });
  assert.deepEqual(recentSearchRow({ query: 'old form', title: '', artist: '' }, 'icon.png'), {
    title: 'old form',
    subtitle: '',
    thumb: 'icon.png',
  });
});

test('album cards name the artist and, when known, the year', () => {
  const cases = [
    [{ artist: 'A', year: 2021 }, 'A \u00b7 2021'],
    [{ artist: 'A', year: '1999' }, 'A \u00b7 1999'],
    [{ artist: 'A', year: 0 }, 'A \u00b7 0'],
    [{ artist: 'A' }, 'A'],
    [{ artist: 'A', year: null }, 'A'],
    [{ artist: 'A', year: '' }, 'A'],
    [{ year: 2000 }, ' \u00b7 2000'],
  ];
  for (const [album, line] of cases)
    assert.equal(albumSubtitle(album), line, JSON.stringify(album));
});

test('the result limit cuts each list of a reply and keeps the rest', () => {
  const reply = { tracks: [1, 2, 3], artists: [1], albums: 'x', extra: [1, 2, 3] };
  const cases = [
    [2, { tracks: [1, 2], artists: [1], albums: 'x', extra: [1, 2, 3] }],
    [10, reply],
    [0, reply],
    [Number.NaN, reply],
  ];
  for (const [max, expected] of cases)
    assert.deepEqual(limitSearchReply(reply, max), expected, String(max));
  assert.deepEqual(reply.tracks, [1, 2, 3], 'the reply itself is not changed');
  assert.equal(limitSearchReply(null, 2), null);
});
