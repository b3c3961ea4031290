// The now-playing fields of `state`: which track the deck holds (id, title,
// artists, artwork, album, length), whether the user paused it, the second the
// current-song cookie saved last, and the number of the newest start. Only
// these functions write them; the engine, the offline copy, the restore at
// start-up and presence call them.
import { state } from '../state.js';

/**
 * @typedef {object} NowPlaying
 * @property {string} [id]
 * @property {string} [title]
 * @property {string} [artist] the artists' names, comma-separated
 * @property {string} [thumb] the artwork's address
 * @property {string} [album]
 * @property {string|number} [duration] "m:ss" text or whole seconds
 */

/**
 * The deck holds another track, or more is known of it: each field given replaces its own.
 * @param {NowPlaying} track
 */
export function setNowPlaying(track) {
  if ('id' in track) state.currentSongId = track.id;
  if ('title' in track) state.currentSongTitle = track.title;
  if ('artist' in track) state.currentArtist = track.artist;
  if ('thumb' in track) state.currentThumb = track.thumb;
  if ('album' in track) state.currentAlbum = track.album;
  if ('duration' in track) state.currentDuration = track.duration;
}

/** @param {string|number} duration the track's length, as the best source knows it */
export function setTrackLength(duration) {
  state.currentDuration = duration;
}

/** @param {boolean} paused whether the user paused (the element also pauses by itself) */
export function setUserPaused(paused) {
  state.userPaused = paused;
}

/** @param {number} second the position the current-song cookie holds; -1 for none yet */
export function setLastSavedSecond(second) {
  state.lastSavedSongSecond = second;
}

/**
 * A new start begins: every start before it is overtaken.
 * @returns {number} the new start's number
 */
export function beginStart() {
  state.playGeneration += 1;
  return state.playGeneration;
}
