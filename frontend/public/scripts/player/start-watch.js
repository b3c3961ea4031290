// Whether the track in the deck got going. A start that never plays must not
// leave the deck showing Pause at 0:00: a refused manifest or segment (the DASH
// player's error), the element's own error, or no "playing" within a time limit
// while the stream address answers errors all end the start as failed, and the
// next Play starts the same track again from the start.
//
// The phases and what moves between them are plain data so that the rules can
// be read (and tested) apart from the element and the network:
//
//   idle      nothing loaded, or a track restored paused
//   starting  a start is under way and has not played yet
//   playing   the element played since the start
//   failed    the start (or the track while playing) failed; Play restarts it

// How long a start may go without "playing" before the stream address is asked
// whether it still answers. A slow but healthy network keeps the start waiting.
export const START_TIME_LIMIT_MS = 8000;

// Texts of the deck's status line (and the toast) for a failed start.
export const NETWORK_FAILURE_TEXT = 'Unavailable, try again shortly';
export const DECODE_FAILURE_TEXT = 'Error loading audio';

// The element's MEDIA_ERR_NETWORK.
const ELEMENT_NETWORK_ERROR = 2;

// phase -> event -> [next phase, action]. Events missing from a phase leave it
// as it is, with no action.
//   start         playSong began a track
//   playing       the element's "playing"
//   stream-error  the DASH player gave up (manifest, segments, media source)
//   element-error the element's "error"
//   time-limit    START_TIME_LIMIT_MS went by without "playing"
//   probe-failed  the stream address answered an error, or nothing
//   probe-ok      the stream address answered
//   play          the user pressed Play
//   stop          the track went to another path (offline copy) or was cleared
const transitions = {
  idle: {
    start: ['starting', 'watch'],
    playing: ['playing', 'none'],
    'stream-error': ['failed', 'fail-quietly'],
    'element-error': ['failed', 'fail-quietly'],
    play: ['idle', 'resume'],
  },
  starting: {
    start: ['starting', 'watch'],
    playing: ['playing', 'unwatch'],
    'stream-error': ['failed', 'fail'],
    'element-error': ['failed', 'fail'],
    'time-limit': ['starting', 'probe'],
    'probe-failed': ['failed', 'fail'],
    'probe-ok': ['starting', 'watch'],
    play: ['starting', 'resume'],
    stop: ['idle', 'unwatch'],
  },
  playing: {
    start: ['starting', 'watch'],
    'stream-error': ['failed', 'fail'],
    'element-error': ['failed', 'fail'],
    play: ['playing', 'resume'],
    stop: ['idle', 'none'],
  },
  failed: {
    start: ['starting', 'watch'],
    'stream-error': ['failed', 'fail-quietly'],
    'element-error': ['failed', 'fail-quietly'],
    play: ['failed', 'restart'],
    stop: ['idle', 'none'],
  },
};

// The next phase and the action to take for `event` in `phase`.
export function startTransition(phase, event) {
  const next = transitions[phase]?.[event];
  return next ? { phase: next[0], action: next[1] } : { phase, action: 'none' };
}

// The status line's text for a failure: the network's, unless the element
// reported that it could not decode what it got.
export function failureText(event, elementErrorCode) {
  if (event === 'element-error' && elementErrorCode !== ELEMENT_NETWORK_ERROR)
    return DECODE_FAILURE_TEXT;
  return NETWORK_FAILURE_TEXT;
}
