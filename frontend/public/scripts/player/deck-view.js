// What the deck shows of the engine's track: the now-playing title, artwork and
// artists, the play and pause buttons, and the full player's copy of it all.
import { state } from '../state.js';
import { byId, dom, showText } from '../utils/dom.js';
import { formatTime, isArabicText, renderArtists, thumbnailAddress } from '../utils/helpers.js';
import { parseDuration } from '../utils/discord.js';

function show(element, visible) {
  if (element) element.style.display = visible ? 'flex' : 'none';
}

// The player bar's play and pause buttons (and, with `deck`, the small ones
// shown at narrow widths).
export function showTransportPlaying(playing, { deck = false } = {}) {
  const focused = globalThis.document?.activeElement;
  show(dom.playBtn, !playing);
  show(dom.pauseBtn, playing);
  if (deck) {
    show(dom.deckPlayBtn, !playing);
    show(dom.deckPauseBtn, playing);
  }
  // The button that takes the place of a focused one takes the focus too, so
  // that the keyboard stays on the transport after Play or Pause.
  for (const [play, pause] of [
    [dom.playBtn, dom.pauseBtn],
    [dom.deckPlayBtn, dom.deckPauseBtn],
  ]) {
    const [now, before] = playing ? [pause, play] : [play, pause];
    if (focused && focused === before && now?.style.display !== 'none') now?.focus?.();
  }
}

// Whether the media element is playing: present, not paused and not at its end.
export function isPlaying(audio) {
  return Boolean(audio) && !audio.paused && !audio.ended;
}

// The address as a CSS url() value, for background images.
export function cssUrl(address) {
  return `url("${address.replace(/[\\"]/g, '\\$&').replace(/[\n\r\f]/g, '')}")`;
}

// The address the thumbnail shows, read back from its background image.
export function shownArtworkAddress() {
  const match = /url\("((?:[^"\\]|\\.)*)"\)/.exec(dom.trackThumb?.style.backgroundImage || '');
  return match ? match[1].replace(/\\(.)/g, '$1') : '';
}

export function showTrackInDeck(title, thumb, artist) {
  const titleEl = dom.currentTitleEl;
  titleEl.textContent = title;
  titleEl.classList.toggle('arabicText', isArabicText(title));
  if (thumb) dom.trackThumb.style.backgroundImage = cssUrl(thumbnailAddress(thumb));
  renderArtists(dom.currentStatusEl, artist);
  const arabicArtist = isArabicText(artist);
  dom.currentStatusEl.classList.toggle('arabicText', arabicArtist);
  document.documentElement.classList.toggle('arabicText', arabicArtist);
  showTransportPlaying(true);
}

// The deck's position row and the full player's copy: `seconds` of `length`.
function drawPosition(seconds, length) {
  const share = length > 0 ? `${Math.min(100, (seconds / length) * 100)}%` : '0%';
  for (const fill of [dom.miniBarFill, dom.fpProgressFill]) if (fill) fill.style.width = share;
  for (const [position, total] of [
    [dom.currentTimeEl, dom.durationEl],
    [dom.fpCurrentTime, dom.fpDuration],
  ]) {
    showText(position, formatTime(seconds));
    showText(total, formatTime(length));
  }
}

// A new start, until it plays: the deck shows the new track from 0:00, with
// its length when the list gave one, its artwork or the plain placeholder,
// and says it is loading; nothing of the track before stays.
// A track that stood by loaded starts at once: `loading` false.
export function showStartInDeck(thumb, length, { loading = true } = {}) {
  drawPosition(0, parseDuration(length));
  dom.trackThumb.style.backgroundImage = thumb ? cssUrl(thumbnailAddress(thumb)) : '';
  showDeckLoading(loading);
}

// While a start loads, the element may still report the track before.
export function deckIsLoading() {
  return Boolean(dom.trackThumb?.closest('.player-deck')?.classList.contains('loading'));
}

export function showDeckLoading(loading) {
  const deck = dom.trackThumb?.closest('.player-deck');
  if (!deck) return;
  deck.classList.toggle('loading', loading);
  if (loading) deck.setAttribute('aria-busy', 'true');
  else deck.removeAttribute('aria-busy');
}

// A start that failed: no position of any track is left on the bar.
export function clearDeckPosition() {
  drawPosition(0, 0);
  showDeckLoading(false);
}

// The full player's copy of the deck.
export function syncFullPlayer() {
  const titleEl = dom.fpTitle;
  if (!titleEl) return;
  const audio = dom.audio;
  titleEl.textContent = state.currentSongTitle || 'Select a track';
  if (state.currentArtist) renderArtists(dom.fpArtist, state.currentArtist);
  else dom.fpArtist.textContent = 'No track playing';
  if (state.currentThumb) dom.fpThumb.src = state.currentThumb;
  else dom.fpThumb.removeAttribute('src');

  const playing = isPlaying(audio);
  show(byId('fpPlayIcon'), !playing);
  show(byId('fpPauseIcon'), playing);
  show(dom.deckPlayBtn, !playing);
  show(dom.deckPauseBtn, playing);
  dom.fpShuffle.classList.toggle('active', Boolean(state.shuffleOn));
  dom.fpRepeat.classList.toggle('active', Boolean(state.repeatOn));

  const duration = audio.duration;
  if (Number.isFinite(duration) && duration > 0) {
    dom.fpProgressFill.style.width = `${(audio.currentTime / duration) * 100}%`;
  }
  showText(dom.fpCurrentTime, formatTime(audio.currentTime));
  showText(dom.fpDuration, formatTime(duration));
}
