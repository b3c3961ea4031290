// The data shaping of the catalogue pages: releases sorted and split into albums
// and singles, song records of artist and album replies, album lengths, track
// details from what the page knows, image addresses, page addresses, the recent
// albums list and follow names.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  albumSongRecords,
  artistAddress,
  artistSongRecord,
  discographyAddress,
  distinctSongs,
  groupReleases,
  knownTrackDetails,
  proxyImg,
  recentAlbumRecord,
  resizeCatalogueImage,
  totalMinutes,
  trackDetailsFromReply,
  withoutArtist,
  withRecentAlbum,
} from '../public/scripts/pages/page-data.js';

const ids = (list) => list.map((release) => release.id);

describe('releases', () => {
  test('split by track count: albums above two tracks or zero with an id, singles and EPs of one or two', () => {
    const releases = [
      { id: 'a12', trackCount: 12 },
      { id: 's2', trackCount: 2 },
      { id: 's1', trackCount: 1 },
      { id: 'z0', trackCount: 0 },
      { trackCount: 0 },
      { id: 'none' },
      { id: 'neg', trackCount: -1 },
      { id: 'text', trackCount: 'x' },
      null,
      'junk',
    ];
    const { albums, singles } = groupReleases(releases);
    assert.deepEqual(ids(albums), ['a12', 'z0']);
    assert.deepEqual(ids(singles), ['s2', 's1']);
  });

  test("the catalogue's release type wins over the track count", () => {
    const { albums, singles } = groupReleases([
      { id: 'ep4', type: 'ep', trackCount: 4 },
      { id: 'single3', type: 'single', trackCount: 3 },
      { id: 'album2', type: 'album', trackCount: 2 },
      { id: 'mix1', type: 'compilation', trackCount: 1 },
      { id: 'untyped2', trackCount: 2 },
    ]);
    assert.deepEqual(ids(albums), ['album2', 'mix1']);
    assert.deepEqual(ids(singles), ['ep4', 'single3', 'untyped2']);
  });

  test('newest first by year compared as text; no year sorts last; one year keeps the catalogue order', () => {
    const releases = [
      { id: 'old', year: '2019', trackCount: 5 },
      { id: 'none', trackCount: 5 },
      { id: 'new', year: 2021, trackCount: 5 },
      { id: 'new-b', year: '2021', trackCount: 3 },
      { id: 'blank', year: ' ', trackCount: 4 },
    ];
    assert.deepEqual(ids(groupReleases(releases).albums), ['new', 'new-b', 'old', 'none', 'blank']);
  });

  test('an artist reply without releases, or with a list that is not one, gives two empty groups', () => {
    for (const albums of [undefined, null, {}, [], 'x'])
      assert.deepEqual(groupReleases(albums), { albums: [], singles: [] });
  });

  test('two releases of the same id both stay', () => {
    const { albums } = groupReleases([
      { id: '7', trackCount: 4 },
      { id: '7', trackCount: 4 },
    ]);
    assert.equal(albums.length, 2);
  });
});

describe('song records', () => {
  test('artist tracks: id as trimmed text, fields as given; no id gives no record', () => {
    assert.deepEqual(
      artistSongRecord({
        id: 42,
        name: 'N',
        artist: 'A, B',
        album_pic: '/p',
        duration_formatted: '3:01',
      }),
      { videoId: '42', title: 'N', thumb: '/p', channel: 'A, B', duration: '3:01' },
    );
    assert.deepEqual(artistSongRecord({ id: ' 7 ', name: 'N' }), {
      videoId: '7',
      title: 'N',
      thumb: '',
      channel: '',
      duration: '',
    });
    for (const track of [{ id: '  ' }, { name: 'no id' }, null, 'x'])
      assert.equal(artistSongRecord(track), null);
  });

  test('album tracks: the cover stands in for missing artwork, empty ids are left out, titles default to Unknown', () => {
    const reply = {
      cover: '/cover',
      tracks: [
        { id: 1, name: 'One', artist: 'A', album_pic: '/own', duration_formatted: '1:00' },
        { id: '', name: 'Skipped' },
        { id: 3 },
        'junk',
      ],
    };
    assert.deepEqual(albumSongRecords(reply), [
      { videoId: '1', title: 'One', thumb: '/own', channel: 'A', duration: '1:00' },
      { videoId: '3', title: 'Unknown', thumb: '/cover', channel: '', duration: '' },
    ]);
    assert.equal(
      albumSongRecords(reply, { cover: '' })[1].thumb,
      '',
      "the artist page's card buttons use no fall-back",
    );
    assert.equal(
      albumSongRecords(reply, { cover: '/release' })[1].thumb,
      '/release',
      'the discography uses the release cover',
    );
    assert.deepEqual(albumSongRecords({ error: 'Album not found' }), []);
  });

  test('collecting album tracks keeps the first of each id, in order', () => {
    const song = (id) => ({ videoId: id });
    assert.deepEqual(
      distinctSongs([
        [song('a'), song('b')],
        [song('b'), song(''), song('c')],
        [null, song('a')],
      ]).map((s) => s.videoId),
      ['a', 'b', 'c'],
    );
  });

  test('album length: whole minutes of the summed milliseconds; missing or odd values count as nothing', () => {
    const cases = [
      [[{ duration_ms: 59999 }], 0],
      [[{ duration_ms: 60000 }, {}], 1],
      [
        [
          { duration_ms: 150000 },
          { duration_ms: 150000 },
          { duration_ms: 'x' },
          { duration_ms: -5 },
          null,
        ],
        5,
      ],
      [undefined, 0],
    ];
    for (const [tracks, minutes] of cases)
      assert.equal(totalMinutes(tracks), minutes, JSON.stringify(tracks));
  });
});

describe('track details', () => {
  const list = [{ videoId: '5', title: 'From list', channel: 'L', thumb: '/l', duration: '2:00' }];
  const queue = [
    { videoId: '5', title: 'From queue', artist: 'Q' },
    { videoId: '6', title: 'Queued', artist: 'Q', thumb: '/q' },
  ];

  test('the snapshot first, then the current list, then the queue; a source without a title does not count', () => {
    const snapshot = JSON.stringify({ title: 'Snap', artist: 'S', cover: '/s', duration: '1:11' });
    assert.deepEqual(knownTrackDetails('5', { snapshotText: snapshot, currentList: list, queue }), {
      title: 'Snap',
      artist: 'S',
      cover: '/s',
      duration: '1:11',
      duration_ms: 0,
      albumId: '',
      album: '',
    });
    for (const unreadable of ['{not json', JSON.stringify({ title: '' }), 'null', '[]']) {
      assert.equal(
        knownTrackDetails('5', { snapshotText: unreadable, currentList: list, queue }).title,
        'From list',
        unreadable,
      );
    }
    assert.deepEqual(knownTrackDetails('6', { currentList: list, queue }), {
      title: 'Queued',
      artist: 'Q',
      cover: '/q',
      duration: '',
      duration_ms: 0,
      albumId: '',
      album: '',
    });
    assert.equal(knownTrackDetails('7', { currentList: list, queue }), null);
  });

  test('the catalogue reply: all seven details; a reply without a name is none', () => {
    assert.deepEqual(
      trackDetailsFromReply({
        name: 'T',
        artist: 'A',
        album_pic: '/p',
        duration_formatted: '3:20',
        duration_ms: 200000,
        albumId: 12,
        album: 'Al',
      }),
      {
        title: 'T',
        artist: 'A',
        cover: '/p',
        duration: '3:20',
        duration_ms: 200000,
        albumId: '12',
        album: 'Al',
      },
    );
    for (const reply of [null, {}, { error: 'Track not found' }, [], 'x'])
      assert.equal(trackDetailsFromReply(reply), null);
  });
});

describe('addresses', () => {
  test('catalogue image sizes and the image relay', () => {
    assert.equal(
      resizeCatalogueImage('https://img.test/images/ab/cd/320x320.jpg', 750),
      'https://img.test/images/ab/cd/750x750.jpg',
    );
    assert.equal(resizeCatalogueImage('https://img.test/a.png', 750), 'https://img.test/a.png');
    assert.equal(resizeCatalogueImage(undefined, 750), '');
    const relayed = '/api/proxy-image?url=https%3A%2F%2Fimg.test%2Fimages%2Fab%2F320x320.jpg';
    assert.equal(resizeCatalogueImage(relayed, 750), relayed);
    const cases = [
      ['', ''],
      [null, ''],
      ['/api/x', '/api/x'],
      ['https://i.test/a b.jpg', '/api/proxy-image?url=https%3A%2F%2Fi.test%2Fa%20b.jpg'],
      ['icon.png', 'icon.png'],
    ];
    for (const [input, output] of cases) assert.equal(proxyImg(input), output, String(input));
  });

  test('names with slashes, hashes, percent signs, quotes and markup survive the fragment round trip', () => {
    for (const name of [
      'AC/DC',
      'C# Minor',
      '100% Pure',
      'Say "Hi" & \'Bye\'',
      '<b>Bold</b>',
      'Café Ñu',
    ]) {
      for (const [address, prefix] of [
        [artistAddress(name), '#artist/'],
        [discographyAddress(name), '#discography/'],
      ]) {
        assert.ok(address.startsWith(prefix));
        const rest = address.slice(prefix.length);
        assert.doesNotMatch(rest, /[/#"<>]/, address);
        assert.equal(decodeURIComponent(rest), name);
        assert.equal(
          new URL(`http://h/${address}`).hash,
          address,
          'the browser keeps the address as written',
        );
      }
    }
  });
});

describe('recent albums and follows', () => {
  test('newest first, one record per id, at most six; an unreadable list starts again', () => {
    let stored = null;
    for (let i = 1; i <= 7; i += 1)
      stored = JSON.stringify(
        withRecentAlbum(stored, recentAlbumRecord(String(i), { album: `A${i}` })),
      );
    assert.deepEqual(
      JSON.parse(stored).map((album) => album.id),
      ['7', '6', '5', '4', '3', '2'],
    );
    const again = withRecentAlbum(stored, recentAlbumRecord('2', {}));
    assert.deepEqual(
      again.map((album) => album.id),
      ['2', '7', '6', '5', '4', '3'],
    );
    assert.deepEqual(again[0], { id: '2', title: 'Album', artist: '', cover: '' });
    for (const bad of ['{', '{"a":1}', ''])
      assert.deepEqual(withRecentAlbum(bad, { id: 'x' }), [{ id: 'x' }]);
  });

  test('unfollowing drops every spelling of the name, trimmed and without case', () => {
    assert.deepEqual(
      withoutArtist(['Nova Lane', ' nova lane ', 'NOVA LANE', 'Nova'], 'nova lane  '),
      ['Nova'],
    );
    assert.deepEqual(withoutArtist(null, 'x'), []);
  });
});
