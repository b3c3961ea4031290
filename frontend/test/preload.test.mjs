// Next-track preload: which track the end-of-track rule would start next (queue,
// context, current list, shuffle, repeat), the segment addresses a manifest names,
// and its two steps (bytes fetched ahead, then the standby near the end).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, pendingFetch, settle } from '../test-support/player-env.mjs';

installPlayerPage();
const { nextTrackToPreload, segmentAddresses } =
  await import('../public/scripts/player/preload.js');

const songs = (...ids) => ids.map((videoId) => ({ videoId }));

test("the next track: queue head, else the context's next, else the list's; none with repeat", () => {
  const base = {
    repeatOn: false,
    shuffleOn: false,
    queue: [],
    searchPlaybackQueue: [],
    searchPlaybackIndex: -1,
    currentSearchList: [],
    currentIndex: -1,
    currentSongId: '',
  };
  const cases = [
    // [name, fields, expected id or null]
    [
      'the queue comes first',
      { queue: songs('q1', 'q2'), searchPlaybackQueue: songs('c0', 'c1'), searchPlaybackIndex: 0 },
      'q1',
    ],
    [
      'repeat plays the same position again: nothing to fetch',
      { repeatOn: true, queue: songs('q1') },
      null,
    ],
    [
      'the context steps on',
      { searchPlaybackQueue: songs('c0', 'c1', 'c2'), searchPlaybackIndex: 1 },
      'c2',
    ],
    [
      'the context wraps at its end',
      { searchPlaybackQueue: songs('c0', 'c1'), searchPlaybackIndex: 1 },
      'c0',
    ],
    [
      'index -1: the current track is looked up',
      { searchPlaybackQueue: songs('c0', 'c1'), currentSongId: 'c0' },
      'c1',
    ],
    [
      'index -1, current track outside: entry 0',
      { searchPlaybackQueue: songs('c0', 'c1'), currentSongId: 'x' },
      'c0',
    ],
    [
      'no context: the list steps on and wraps',
      { currentSearchList: songs('l0', 'l1'), currentIndex: 1 },
      'l0',
    ],
    [
      'shuffled list inside it: the next entry',
      { shuffleOn: true, currentSearchList: songs('l0', 'l1'), currentIndex: 0 },
      'l1',
    ],
    [
      'shuffled list at its end is reshuffled first: unknown',
      { shuffleOn: true, currentSearchList: songs('l0', 'l1'), currentIndex: 1 },
      null,
    ],
    ['nothing anywhere', {}, null],
  ];
  for (const [name, fields, expected] of cases) {
    assert.equal(nextTrackToPreload({ ...base, ...fields })?.videoId ?? null, expected, name);
  }
});

test('segment addresses: the init segment and the first media segments of the template', () => {
  const manifest =
    '<MPD><Period><SegmentTemplate timescale="1000000" duration="2000000" initialization="/stream/t001/init.mp4" ' +
    'media="/stream/t001/seg-$Number%05d$.m4s" startNumber="3"></SegmentTemplate></Period></MPD>';
  assert.deepEqual(segmentAddresses(manifest, 2), [
    '/stream/t001/init.mp4',
    '/stream/t001/seg-00003.m4s',
    '/stream/t001/seg-00004.m4s',
  ]);
  assert.deepEqual(segmentAddresses('<MPD/>'), []);
});

test('the preload in two steps: bytes fetched ahead at once, the standby only near the end, once; a new next track drops both', async () => {
  const { state } = await import('../public/scripts/state.js');
  const { refreshPreload, preloadedTrack, resetPreload, STANDBY_AHEAD_S } =
    await import('../public/scripts/player/preload.js');
  const net = pendingFetch();
  globalThis.fetch = net.fetch;
  const seen = [];
  const loaders = {
    streamAddress: (id) => `/stream?id=${id}`,
    standBy: (id, signal) => {
      seen.push(['stand by', id]);
      signal.addEventListener('abort', () => seen.push(['aborted', id]));
      return true;
    },
    dropStandby: () => seen.push(['drop']),
  };
  Object.assign(state, {
    currentSongId: 'c0',
    repeatOn: false,
    queue: [],
    searchPlaybackQueue: songs('c0', 'c1', 'c2'),
    searchPlaybackIndex: 0,
  });
  try {
    const steps = [
      // [seconds left of the playing track, what the loaders saw since the step before, requests made]
      [120, [['drop']], ['/stream?id=c1']],
      [STANDBY_AHEAD_S + 0.5, [], []],
      [STANDBY_AHEAD_S, [['stand by', 'c1']], []],
      [3, [], []], // standing already
      [Infinity, [], []], // length not known yet
    ];
    for (const [timeLeft, expected, requests] of steps) {
      seen.length = 0;
      const before = net.requests.length;
      refreshPreload(loaders, { timeLeft });
      await settle();
      assert.deepEqual(seen, expected, `${timeLeft} s left`);
      assert.deepEqual(
        net.requests.slice(before).map((r) => r.address),
        requests,
        `${timeLeft} s left`,
      );
    }
    assert.deepEqual(preloadedTrack(), { id: 'c1', done: false, standing: true });

    // The queue takes over: the fetch and the standby of c1 are dropped, q1 starts over from its bytes.
    seen.length = 0;
    state.queue = songs('q1');
    refreshPreload(loaders, { timeLeft: 5 });
    await settle();
    assert.deepEqual(seen, [['aborted', 'c1'], ['drop'], ['stand by', 'q1']]);
    assert.equal(net.requests[0].signal.aborted, true);
    assert.deepEqual(net.requests.at(-1).address, '/stream?id=q1');
  } finally {
    resetPreload();
    state.queue = [];
  }
});
