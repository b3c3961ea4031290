// The home view's data: song cache keys, completing plays, reading recommendation
// replies, the quick grid and the "Based on your listening" selection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  artistInitial,
  buildListeningRecommendations,
  cacheKey,
  enrichedSong,
  fallbackSong,
  listeningSeeds,
  quickItems,
  recentArtistNames,
  recentlyPlayedOrder,
  recommendationItems,
  recommendationSong,
  scrollTarget,
} from '../public/scripts/pages/recommendations-data.js';

const play = (videoId, title = `Song ${videoId}`, artist = 'Artist') => ({
  videoId,
  title,
  artist,
  thumb: `/img/${videoId}`,
  duration: '3:00',
});
const track = (id) => ({
  id,
  name: `Track ${id}`,
  artist: 'Someone',
  album_pic: `/img/${id}`,
  duration_formatted: '2:00',
});

test('plays of the same title and artist share one cache key, whatever their ids or case', () => {
  assert.equal(
    cacheKey({ videoId: '1', title: ' Hello ', artist: 'ADELE ' }),
    cacheKey({ videoId: '2', title: ' hello ', artist: 'adele ' }),
  );
  assert.equal(cacheKey({}), '||');
  assert.notEqual(cacheKey(play('1', 'A')), cacheKey(play('1', 'B')));
});

test('a play the catalogue cannot complete falls back to its own fields', () => {
  assert.deepEqual(fallbackSong({ id: ' 7 ', thumb: '', artist: undefined }), {
    videoId: '7',
    title: 'Unknown',
    thumb: '',
    channel: '',
    duration: '',
  });
  assert.equal(enrichedSong({ items: [] }), null);
  assert.equal(enrichedSong([{ name: 'no id' }]), null);
  assert.deepEqual(enrichedSong([null, track('9')]), {
    videoId: '9',
    title: 'Track 9',
    thumb: '/img/9',
    channel: 'Someone',
    duration: '2:00',
  });
});

test('recommendation replies: items, else tracks, else a bare list; each field from its first present name', () => {
  const cases = [
    [{ items: [1], tracks: [2] }, [1]],
    [{ tracks: [2] }, [2]],
    [[3], [3]],
    [{ other: [] }, []],
    [null, []],
  ];
  for (const [reply, items] of cases) assert.deepEqual(recommendationItems(reply), items);

  const nested = {
    id: { videoId: 'v1' },
    snippet: { title: 'T', channelTitle: 'C', thumbnails: { medium: { url: 'https://x/m.jpg' } } },
    length: '1:00',
  };
  assert.deepEqual(recommendationSong(nested), {
    videoId: 'v1',
    title: 'T',
    thumb: 'https://x/m.jpg',
    channel: 'C',
    duration: '1:00',
  });
  assert.deepEqual(
    recommendationSong({ videoId: 'v2', name: 'N', picture: 'p', channel: 'ch', duration: 5 }),
    {
      videoId: 'v2',
      title: 'N',
      thumb: 'p',
      channel: 'ch',
      duration: '5',
    },
  );
  assert.equal(recommendationSong({}).title, 'Unknown');
});

test('recently played: cached plays first, then the completed ones, each in history order', () => {
  const order = recentlyPlayedOrder([
    { cached: false, song: { videoId: 'A' } },
    { cached: true, song: { videoId: 'B' } },
    { cached: false, song: { videoId: 'C' } },
  ]);
  assert.deepEqual(
    order.map((song) => song.videoId),
    ['B', 'A', 'C'],
  );
});

test('recent artists: the six first added, once each, empty names never shown', () => {
  const memory = new Set(['', 'One', 'Two', 'One ']);
  assert.deepEqual(recentArtistNames(memory, ['Three', 'Two', 'Four', 'Five', 'Six', 'Seven']), [
    'One',
    'Two',
    'Three',
    'Four',
    'Five',
    'Six',
  ]);
  assert.deepEqual(recentArtistNames(undefined, 'not a list'), []);
});

test('the quick grid holds at most four of each kind, plays first, then albums, then artists', () => {
  const names = ['A1', 'A2', 'A3', 'A4', 'A5', 'A6'];
  const two = quickItems([play('1'), play('2')], [], names);
  assert.deepEqual(
    two.map((item) => item.type),
    ['song', 'song', 'artist', 'artist', 'artist', 'artist'],
  );
  const full = quickItems(
    [1, 2, 3, 4, 5].map(String).map((id) => play(id)),
    [{ id: 'x', cover: '/c' }, { name: 'Named' }, {}, {}, {}],
    names,
  );
  assert.equal(full.length, 12);
  assert.deepEqual(
    full.slice(4, 6).map((item) => [item.title, item.image]),
    [
      ['Album', '/c'],
      ['Named', ''],
    ],
  );
  assert.deepEqual(quickItems([{ id: 'z', album_pic: '/p', channel: 'Ch' }], [], [])[0].song, {
    videoId: 'z',
    title: '',
    thumb: '/p',
    channel: 'Ch',
    duration: '',
  });
});

test('listening recommendations: at most eight, none from the history, first position kept, later seeds only while short', async () => {
  const history = [
    play('h1'),
    play('h2'),
    play('h1'),
    ...Array.from({ length: 47 }, (_, i) => play(`old${i}`)),
  ];
  assert.deepEqual(
    listeningSeeds(history),
    ['h1', 'h2', 'old0', 'old1', 'old2', 'old3', 'old4'].slice(0, 7),
  );

  const asked = [];
  const replies = {
    h1: { items: [track('r1'), track('old46'), track('r1'), track('h2'), track('r2')] },
    h2: { items: Array.from({ length: 10 }, (_, i) => track(`s${i}`)) },
  };
  const result = await buildListeningRecommendations(history, async (seed) => {
    asked.push(seed);
    return replies[seed] ?? { items: [] };
  });
  assert.deepEqual(
    result.songs.map((song) => song.videoId),
    ['r1', 'r2', 's0', 's1', 's2', 's3', 's4', 's5'],
  );
  assert.deepEqual(asked, ['h1', 'h2'], 'no seed is asked once eight are found');
});

test('a failing seed moves on to the next; all failing is reported', async () => {
  const history = [play('a'), play('b')];
  const some = await buildListeningRecommendations(history, async (seed) => {
    if (seed === 'a') throw new Error('network');
    return { items: [track('n1')] };
  });
  assert.deepEqual(
    some.songs.map((song) => song.videoId),
    ['n1'],
  );
  const none = await buildListeningRecommendations(history, async () => null);
  assert.deepEqual([none.songs.length, none.failedSeeds, none.seeds], [0, 2, 2]);
});

test('scroll arrows move three quarters of the visible width, never past either end', () => {
  const cases = [
    [0, 400, 1000, 1, 300],
    [500, 400, 1000, 1, 600],
    [100, 400, 1000, -1, 0],
    [0, 400, 300, 1, 0],
  ];
  for (const [current, visible, total, direction, expected] of cases) {
    assert.equal(
      scrollTarget(current, visible, total, direction),
      expected,
      JSON.stringify([current, direction]),
    );
  }
  assert.deepEqual(['', '  ', 'émile', 'zoë'].map(artistInitial), ['A', 'A', 'É', 'Z']);
});
