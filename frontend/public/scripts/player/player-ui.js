// The full player (large artwork, transport, volume, track actions and the
// lyrics copy) and seeking by pointer position along a progress bar.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { syncFullPlayer } from './deck-view.js';
import { smoothScrollLyricsTo } from './lyrics-scroll.js';

// Up to this width the deck hides its full right group (the action buttons and
// the volume slider), so the now-playing area opens the full player, which
// carries all of them. Wider windows have everything on the deck.
export const FULL_PLAYER_MAX_WIDTH_PX = 1144;

// Moves the audio element to the point of `bar` under `clientX` (clamped to the
// bar). Nothing happens before the element knows its duration, or when the bar
// is missing or not laid out (zero width, for instance hidden at this width).
export function seekAlongBar(bar, clientX) {
  const audio = dom.audio;
  if (!bar || !audio) return;
  const duration = audio.duration;
  if (!Number.isFinite(duration) || duration <= 0) return;
  const box = bar.getBoundingClientRect();
  if (!(box.width > 0) || !Number.isFinite(clientX)) return;
  const x = Math.min(Math.max(clientX - box.left, 0), box.width);
  audio.currentTime = (x / box.width) * duration;
}

// The player bar's seek row: measured against its progress bar, so a click on
// the elapsed-time text seeks to the start and one on the duration to the end.
export function seekFromClientX(clientX) {
  seekAlongBar(document.querySelector('.mini-bar-bg'), clientX);
}

// The full player's lyrics box shows a copy of the side panel's box (lines,
// dots, highlight and reading direction). The copy has no click actions of its
// own: the box's line-click handler serves it. The copy of the translation
// selector passes its choice on to the panel's, so the full player (the only
// lyrics on narrow windows) translates too.
export function loadFullPlayerLyrics() {
  const panelBox = dom.lyricsContainer;
  const box = dom.fpLyricsContainer;
  if (!panelBox || !box) return;
  box.innerHTML = panelBox.innerHTML;
  box.classList.toggle('rtl', panelBox.classList.contains('rtl'));
  const panelSelector = panelBox.querySelector('#translationDropdown');
  // By class: the copy shares the panel selector's id until renamed here.
  const selector = box.querySelector('select.translation-dropdown');
  if (!panelSelector || !selector) return;
  selector.id = 'fpTranslationDropdown';
  selector.value = panelSelector.value;
  selector.addEventListener('change', () => {
    panelSelector.value = selector.value;
    panelSelector.dispatchEvent(new Event('change'));
  });
}

export function isFullPlayerOpen() {
  return Boolean(dom.fullPlayer?.classList.contains('open'));
}

export function openFullPlayer() {
  const player = dom.fullPlayer;
  if (!player || !state.currentSongId) return;
  if (window.innerWidth > FULL_PLAYER_MAX_WIDTH_PX) return;
  player.classList.add('open');
  if (dom.volumeBar && dom.fpVolume) dom.fpVolume.value = dom.volumeBar.value;
  syncFullPlayer();
  loadFullPlayerLyrics();
  document.body.style.overflow = 'hidden';
  if (state.activeLyricLineIndex >= 0 && dom.fpLyricsContainer) {
    requestAnimationFrame(() =>
      smoothScrollLyricsTo(state.activeLyricLineIndex, dom.fpLyricsContainer),
    );
  }
}

export function closeFullPlayer() {
  dom.fullPlayer?.classList.remove('open');
  document.body.style.overflow = '';
}
