// Listens: the rule that makes a play count (half the track or four minutes of
// heard time, once per play, seeks adding nothing), and the reports in jsdom:
// one per play with its own play id, kept in local storage while they cannot be
// delivered and sent later in order, only for the user who heard them.
import { test, describe, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, pendingFetch, settle } from '../test-support/player-env.mjs';

const { window, audio } = installPlayerPage();
// The reports' retry timer must not keep the test process alive after the tests.
const plainSetTimeout = globalThis.setTimeout;
globalThis.setTimeout = (run, ms, ...args) => {
  const timer = plainSetTimeout(run, ms, ...args);
  if (ms >= 1000) timer.unref();
  return timer;
};
const { state } = await import('../public/scripts/state.js');
const listens = await import('../public/scripts/player/listens.js');
const { raiseSongChange, raiseSongTime } =
  await import('../public/scripts/player/player-events.js');

after(() => window.close());

// Positions from `from` to `to` (inclusive) in steps of `step`, as timeupdate reports them.
function steady(from, to, step = 0.25) {
  const times = [];
  for (let t = from; t <= to + 1e-9; t += step) times.push(Math.round(t * 100) / 100);
  return times;
}

// The positions at which the play counts, walking `times` from a start at `times[0]`.
function duePositions(times, duration) {
  let play = listens.startPlay('1', 'p', times[0]);
  const due = [];
  for (const time of times.slice(1)) {
    const step = listens.advancePlay(play, time, duration);
    play = step.play;
    if (step.due) due.push(time);
  }
  return due;
}

describe('when a play counts', () => {
  const cases = [
    ['half of a short track', 30, steady(0, 30), [15]],
    ['four minutes of a long one', 600, steady(0, 300), [240]],
    ['four minutes when the length is unknown', NaN, steady(0, 300), [240]],
    ['a track of exactly eight minutes: both limits agree', 480, steady(0, 300), [240]],
    ['a seek to the middle adds nothing', 30, [0, 0.25, 20, ...steady(20.25, 30)], []],
    [
      'playing past the middle, seeking back and again: still one listen',
      30,
      [...steady(0, 16), ...steady(0, 30)],
      [15],
    ],
    ['a part heard twice counts twice', 30, [...steady(0, 10), ...steady(0, 5)], [5]],
    ['a jump of more than two seconds is a seek', 10, [0, 3, 6, 9, 10], []],
    ['a restored track counts from its saved second', 60, steady(40, 60), []],
    ['paused and resumed where it was', 20, [...steady(0, 5), 5, 5, ...steady(5, 10)], [10]],
  ];
  for (const [name, duration, times, expected] of cases) {
    test(name, () => assert.deepEqual(duePositions(times, duration), expected));
  }
});

describe('reports', () => {
  let net;
  beforeEach(() => {
    net = pendingFetch();
    globalThis.fetch = net.fetch;
    globalThis.localStorage.clear();
    state.currentUser = 'ana';
    audio.duration = 20;
  });

  // A new start of `id` heard to its middle, as the engine and the element report it.
  async function hearHalf(id) {
    raiseSongChange(id);
    for (const time of steady(0.25, 10.25)) raiseSongTime(id, time);
    await settle();
  }
  const body = (request) => JSON.parse(request.init.body);
  const sent = () => net.to('/api/listens');

  // pendingFetch keeps only the address: keep the options too.
  beforeEach(() => {
    const plain = net.fetch;
    globalThis.fetch = (address, init) => {
      const reply = plain(address, init);
      net.requests.at(-1).init = init;
      return reply;
    };
  });

  test('one report per play; a replay is a new play with a new id', async () => {
    await hearHalf('7');
    assert.equal(sent().length, 1);
    const first = body(sent()[0]);
    assert.equal(first.id, '7');
    assert.equal(first.secondsAgo, 0);
    sent()[0].answer(201, '{"recorded":true}');
    await settle();
    for (const time of steady(10.5, 20)) raiseSongTime('7', time);
    raiseSongTime('7', 2); // a seek back within the same play
    for (const time of steady(2.25, 15)) raiseSongTime('7', time);
    await settle();
    assert.equal(sent().length, 1, 'the same play is reported once');
    assert.deepEqual(listens.pendingListens(), []);

    await hearHalf('7');
    assert.equal(sent().length, 2);
    assert.notEqual(body(sent()[1]).playId, first.playId);
    sent()[1].answer(201);
    await settle();
  });

  test('undelivered reports wait in storage and go later, in order', async () => {
    await hearHalf('1');
    sent()[0].fail();
    await settle();
    await hearHalf('2');
    assert.deepEqual(
      listens.pendingListens().map((entry) => entry.id),
      ['1', '2'],
      'kept across a reload of the page',
    );
    // The second listen tried the oldest first; the catalogue is still away.
    assert.equal(body(sent()[1]).id, '1');
    sent()[1].answer(502);
    await settle();
    assert.equal(listens.pendingListens().length, 2);

    window.dispatchEvent(new window.Event('online'));
    await settle();
    assert.equal(body(sent()[2]).id, '1');
    sent()[2].answer(201);
    await settle();
    assert.equal(body(sent()[3]).id, '2');
    sent()[3].answer(200); // the catalogue had it already
    await settle();
    assert.deepEqual(listens.pendingListens(), []);
    assert.equal(sent().length, 4);
  });

  test('each user sends only their own; a refused listen is dropped', async () => {
    const heardAt = Date.now() - 90_000;
    globalThis.localStorage.setItem(
      listens.PENDING_LISTENS_KEY,
      JSON.stringify([
        { user: 'ben', id: '3', playId: 'b1', heardAt },
        { user: 'ana', id: '4', playId: 'a1', heardAt },
        { user: 'ana', id: '999', playId: 'a2', heardAt },
        'damaged',
      ]),
    );
    listens.sendPendingListens();
    await settle();
    const first = body(sent()[0]);
    assert.deepEqual([first.id, first.playId], ['4', 'a1']);
    assert.ok(first.secondsAgo >= 90 && first.secondsAgo < 120, `age ${first.secondsAgo}`);
    sent()[0].answer(201);
    await settle();
    sent()[1].answer(404, '{"error":"Track not found"}');
    await settle();
    assert.equal(sent().length, 2);
    assert.deepEqual(
      listens.pendingListens().map((entry) => entry.user),
      ['ben'],
    );
  });

  test('nothing is reported or kept while signed out', async () => {
    state.currentUser = null;
    await hearHalf('5');
    assert.equal(sent().length, 0);
    assert.deepEqual(listens.pendingListens(), []);
  });
});
