// Seeking by pointer position along a progress bar.
import { dom } from '../utils/dom.js';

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
// own: the box's line-click handler serves it.
export function loadFullPlayerLyrics() {
  const panelBox = dom.lyricsContainer;
  const box = dom.fpLyricsContainer;
  if (!panelBox || !box) return;
  box.innerHTML = panelBox.innerHTML;
  box.classList.toggle('rtl', panelBox.classList.contains('rtl'));
}
