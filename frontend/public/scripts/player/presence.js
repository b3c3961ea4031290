// Presence updates of the audio engine: while music plays, the Discord activity
// gets the track, its position and its length once a second. The audio element's
// listeners and the DASH player's handlers share one repeating timer; whichever
// starts it last replaces the other's, so at most one runs. Only a user pause
// clears the activity (on the engine's "songpause"); the element
// pausing by itself merely stops the timer.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import {
  PRESENCE_BUTTON_LABEL,
  clearDiscordPresence,
  parseDuration,
  trackShareUrl,
  updateDiscordPresence,
} from '../utils/discord.js';
import { presenceTrack } from './audio-core.js';
import { getDashPlayer } from './dash-player.js';
import { isPlaying } from './deck-view.js';
import { onPlayerEvent } from './player-events.js';
import { onAudioEvent } from './audio-element.js';
import { setTrackLength } from './now-playing.js';

export const PRESENCE_INTERVAL_MS = 1000;

let presenceTimer = 0;
let lengthLookupInFlight = false;
let presenceListenersInstalled = false;

// dash.js throws from its getters before a stream is attached.
function readPlayer(player, read, fallback) {
  try {
    return read(player);
  } catch {
    return fallback;
  }
}

function reportedLength() {
  const player = getDashPlayer();
  const seconds = player ? readPlayer(player, (p) => p.duration(), NaN) : dom.audio?.duration;
  return Number.isFinite(seconds) && seconds > 0 ? Math.trunc(seconds) : 0;
}

// The catalogue's length of the recorded track, found by searching its title.
// The answer counts only while that track is still the one shown.
async function lookUpLength() {
  const { id, title } = presenceTrack;
  lengthLookupInFlight = true;
  try {
    const response = await fetch(`/api/search?q=${encodeURIComponent(title)}`);
    const reply = await response.json();
    const tracks = Array.isArray(reply?.tracks) ? reply.tracks : [];
    const match = tracks.find((track) => String(track?.id) === id);
    const length = match?.duration_formatted;
    if (presenceTrack.id !== id || length === undefined || length === null || length === '') return;
    setTrackLength(length);
    // Only a usable length is worth an extra update; a "0:00" would ask again at once.
    if (parseDuration(length) > 0 && !dom.audio.paused) sendPresenceUpdate(dom.audio.currentTime);
  } catch {
    // the next update asks again
  } finally {
    lengthLookupInFlight = false;
  }
}

// One activity update with `elapsed` seconds played. The length comes from the
// player when it knows it, else from the track's list entry (`currentDuration`),
// else from the catalogue's search answer.
export function sendPresenceUpdate(elapsed) {
  const { id, title, artist, thumb } = presenceTrack;
  if (!id) return; // nothing was ever started: there is nothing to show
  const known = reportedLength();
  if (known > 0) setTrackLength(known);
  const length = state.currentDuration;
  updateDiscordPresence(
    title,
    artist,
    length,
    elapsed,
    thumb,
    PRESENCE_BUTTON_LABEL,
    trackShareUrl(id),
  );
  if (parseDuration(length) === 0 && !lengthLookupInFlight) lookUpLength();
}

export function stopPresenceTimer() {
  if (!presenceTimer) return;
  clearInterval(presenceTimer);
  presenceTimer = 0;
}

function startPresenceTimer(tick) {
  stopPresenceTimer();
  presenceTimer = setInterval(tick, PRESENCE_INTERVAL_MS);
}

// Installed once; they follow the playing element. Later calls do nothing.
export function installPresenceListeners() {
  if (presenceListenersInstalled) return;
  presenceListenersInstalled = true;
  onAudioEvent('playing', () => {
    // A restored track held paused at its second plays for a moment while it
    // loads; paused music shows no activity.
    if (!isPlaying(dom.audio)) return;
    sendPresenceUpdate(dom.audio.currentTime);
    startPresenceTimer(() => {
      if (isPlaying(dom.audio)) sendPresenceUpdate(dom.audio.currentTime);
    });
  });
  onAudioEvent('loadedmetadata', () => {
    if (isPlaying(dom.audio)) sendPresenceUpdate(dom.audio.currentTime);
  });
  onAudioEvent('durationchange', () => {
    const duration = dom.audio.duration;
    if (!Number.isFinite(duration) || duration <= 0) return;
    setTrackLength(Math.trunc(duration));
    if (isPlaying(dom.audio)) sendPresenceUpdate(dom.audio.currentTime);
  });
  onAudioEvent('pause', stopPresenceTimer);
}

function dashEventName(key, fallback) {
  return globalThis.dashjs?.MediaPlayer?.events?.[key] || fallback;
}

// Subscribed on the DASH player for each streamed start. Answers the function
// that takes the handlers off again, for when the player moves on to another
// stream (the page reuses one player).
export function subscribeDashPresence(player) {
  const playerTime = () => readPlayer(player, (p) => p.time(), 0);
  const playerPaused = () => readPlayer(player, (p) => p.isPaused(), true);
  const handlers = [
    [
      dashEventName('PLAYBACK_PLAYING', 'playbackPlaying'),
      () => {
        sendPresenceUpdate(playerTime());
        startPresenceTimer(() => {
          if (!playerPaused()) sendPresenceUpdate(playerTime());
        });
      },
    ],
    [dashEventName('PLAYBACK_PAUSED', 'playbackPaused'), stopPresenceTimer],
  ];
  for (const [type, handler] of handlers) player.on(type, handler);
  return () => {
    for (const [type, handler] of handlers)
      readPlayer(player, (p) => p.off(type, handler), undefined);
  };
}

// The engine's moments: a new track stops the timer of the one before (its
// element's or player's "playing" starts it again), a resume updates the
// activity at once, a user pause clears it, and each streamed start's DASH
// player is followed until it moves on.
onPlayerEvent('songchange', () => {
  stopPresenceTimer();
  installPresenceListeners();
});
onPlayerEvent('songplay', ({ resumed }) => {
  if (resumed) sendPresenceUpdate(Math.floor(dom.audio.currentTime || 0));
});
onPlayerEvent('songpause', () => clearDiscordPresence());
onPlayerEvent('streamattach', ({ player, onDetach }) => onDetach(subscribeDashPresence(player)));
