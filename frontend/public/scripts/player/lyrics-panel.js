// The side lyrics panel and the lyrics buttons, and the handlers the entry
// module installs once: the buttons, click-to-seek in both boxes, and the full
// player's copy of the panel's box.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { isFullPlayerOpen, loadFullPlayerLyrics, openFullPlayer } from './player-ui.js';
import { smoothScrollLyricsTo } from './lyrics-scroll.js';
import { updateTabIndicator } from '../ui/tabs.js';
import { handleLyricsLineClick } from './lyrics-seek.js';

const NARROW_WIDTH_PX = 480;
// Up to this width the open side panel covers the whole window.
const PANEL_OVERLAY_WIDTH_PX = 768;

export function setLyricsPanel(open) {
  const panel = dom.lyricsPanel;
  const button = dom.lyricsToggleBtn;
  const layout = document.querySelector('.content-layout');
  if (!panel || !button || !layout) return;
  panel.classList.toggle('closed', !open);
  button.classList.toggle('active', Boolean(open));
  layout.classList.toggle('lyrics-open', Boolean(open));
  if (open && state.activeLyricLineIndex >= 0) {
    requestAnimationFrame(() => smoothScrollLyricsTo(state.activeLyricLineIndex));
  }
}

export function toggleLyricsPanel() {
  const panel = dom.lyricsPanel;
  if (!panel) return;
  setLyricsPanel(panel.classList.contains('closed'));
}

// The player bar's and the full player's lyrics buttons. On narrow windows with
// a track the full player stands in for the side panel.
// The open full player covers the side panel at every width, so there its own
// lyrics area answers the button.
export function handleLyricsButtonClick(event) {
  if (!event.target.closest('#lyricsToggleBtn, #fpLyricsToggleBtn')) return;
  const fullPlayer = dom.fullPlayer;
  const narrow = window.innerWidth <= NARROW_WIDTH_PX && state.currentSongId;
  if (fullPlayer && (narrow || isFullPlayerOpen())) {
    if (fullPlayer.classList.contains('open')) {
      const visible = fullPlayer.classList.toggle('lyrics-visible');
      // The area had no size while hidden, so the sung line is centred now.
      if (visible && state.activeLyricLineIndex >= 0 && dom.fpLyricsContainer) {
        requestAnimationFrame(() =>
          smoothScrollLyricsTo(state.activeLyricLineIndex, dom.fpLyricsContainer),
        );
      }
    } else {
      openFullPlayer();
    }
  } else {
    toggleLyricsPanel();
  }
  // The panel changes the width of the results, and with it the tab indicator.
  requestAnimationFrame(() => updateTabIndicator(document.getElementById('searchTabs')));
}

// Keeps the full player's box a copy of the panel's while the full player is open.
function observePanelBox() {
  const box = dom.lyricsContainer;
  if (!box || typeof MutationObserver !== 'function') return;
  const observer = new MutationObserver(() => {
    if (dom.fullPlayer?.classList.contains('open')) loadFullPlayerLyrics();
  });
  observer.observe(box, { childList: true, subtree: true });
}

// Where the open panel covers the window, Escape closes it (the full player,
// above it, takes Escape first).
function handleLyricsPanelEscape(event) {
  if (event.key !== 'Escape' || isFullPlayerOpen()) return;
  if (window.innerWidth > PANEL_OVERLAY_WIDTH_PX) return;
  if (dom.lyricsPanel && !dom.lyricsPanel.classList.contains('closed')) setLyricsPanel(false);
}

// Installs the page's lyrics handlers: the lyrics buttons, click-to-seek in both
// boxes and the full player's copy. Called once by the entry module.
export function wireLyrics() {
  document.addEventListener('click', handleLyricsButtonClick);
  document
    .getElementById('lyricsPanelClose')
    ?.addEventListener('click', () => setLyricsPanel(false));
  document.addEventListener('keydown', handleLyricsPanelEscape);
  dom.lyricsContainer?.addEventListener('click', handleLyricsLineClick);
  dom.fpLyricsContainer?.addEventListener('click', handleLyricsLineClick);
  observePanelBox();
}
