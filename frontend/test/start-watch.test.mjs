// Whether a start got going: the phases a track goes through from playSong to
// "playing" or to a failure, and what each event makes the engine do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { failureText, startTransition } from '../public/scripts/player/start-watch.js';

test('start phases: each event moves to its phase and asks for its action', () => {
  const cases = [
    // [phase, event, next phase, action]
    ['idle', 'start', 'starting', 'watch'],
    ['idle', 'play', 'idle', 'resume'],
    ['idle', 'stream-error', 'failed', 'fail-quietly'], // a track restored paused: nobody asked to play it
    ['idle', 'element-error', 'failed', 'fail-quietly'],
    ['idle', 'time-limit', 'idle', 'none'],
    ['starting', 'playing', 'playing', 'unwatch'],
    ['starting', 'stream-error', 'failed', 'fail'],
    ['starting', 'element-error', 'failed', 'fail'],
    ['starting', 'time-limit', 'starting', 'probe'],
    ['starting', 'probe-ok', 'starting', 'watch'], // slow but answering: wait another round
    ['starting', 'probe-failed', 'failed', 'fail'],
    ['starting', 'play', 'starting', 'resume'],
    ['starting', 'stop', 'idle', 'unwatch'], // the offline copy took over
    ['starting', 'start', 'starting', 'watch'], // overtaken by a newer start
    ['playing', 'stream-error', 'failed', 'fail'], // segments refused in the middle of a track
    ['playing', 'time-limit', 'playing', 'none'],
    ['playing', 'probe-failed', 'playing', 'none'], // a late answer to a check of a start that has played since
    ['playing', 'play', 'playing', 'resume'],
    ['failed', 'play', 'failed', 'restart'],
    ['failed', 'playing', 'failed', 'none'],
    ['failed', 'element-error', 'failed', 'fail-quietly'],
    ['failed', 'start', 'starting', 'watch'],
  ];
  for (const [phase, event, next, action] of cases) {
    assert.deepEqual(startTransition(phase, event), { phase: next, action }, `${phase} + ${event}`);
  }
});

test("failure texts: the element's decode and source errors read as loading errors, all else as the network", () => {
  const cases = [
    ['stream-error', 0, 'Unavailable, try again shortly'],
    ['probe-failed', 0, 'Unavailable, try again shortly'],
    ['element-error', 2, 'Unavailable, try again shortly'],
    ['element-error', 3, 'Error loading audio'],
    ['element-error', 4, 'Error loading audio'],
  ];
  for (const [event, code, text] of cases)
    assert.equal(failureText(event, code), text, `${event} ${code}`);
});
