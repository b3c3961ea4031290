// Keeps a lyrics line in the middle of its box: the side panel's, and the full
// player's copy, each with its own short ease-out scroll.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { easeOutCubic, prefersReducedMotion } from '../utils/helpers.js';

export const SCROLL_DURATION_MS = 420;
const SCROLL_MIN_DISTANCE_PX = 2;

let fullPlayerScrollFrame = 0;

export function cancelScrollAnimations() {
  if (state.lyricsScrollFrame) cancelAnimationFrame(state.lyricsScrollFrame);
  if (fullPlayerScrollFrame) cancelAnimationFrame(fullPlayerScrollFrame);
  state.lyricsScrollFrame = 0;
  fullPlayerScrollFrame = 0;
}

function scrollFrameOf(box) {
  return box === dom.lyricsContainer ? state.lyricsScrollFrame : fullPlayerScrollFrame;
}

function setScrollFrame(box, handle) {
  if (box === dom.lyricsContainer) state.lyricsScrollFrame = handle;
  else fullPlayerScrollFrame = handle;
}

function centreLine(box, index) {
  const line = box.querySelector(`.lyrics-line[data-index="${index}"]`);
  if (!line) return false;
  // The full player's box grows with its lines; the lyrics area around it scrolls.
  const scroller = box === dom.lyricsContainer ? box : box.parentElement;
  if (!scroller) return false;
  const lineBox = line.getBoundingClientRect();
  const scrollerBox = scroller.getBoundingClientRect();
  const from = scroller.scrollTop;
  const target = Math.max(
    0,
    from + lineBox.top - scrollerBox.top - scrollerBox.height / 2 + lineBox.height / 2,
  );
  if (Math.abs(target - from) < SCROLL_MIN_DISTANCE_PX) return true;

  const running = scrollFrameOf(box);
  if (running) cancelAnimationFrame(running);
  if (prefersReducedMotion()) {
    setScrollFrame(box, 0);
    scroller.scrollTop = target;
    return true;
  }
  const distance = target - from;
  const startedAt = performance.now();
  const step = () => {
    const p = Math.min(1, Math.max(0, (performance.now() - startedAt) / SCROLL_DURATION_MS));
    scroller.scrollTop = from + distance * easeOutCubic(p);
    setScrollFrame(box, p < 1 ? requestAnimationFrame(step) : 0);
  };
  setScrollFrame(box, requestAnimationFrame(step));
  return true;
}

// Centres entry `index` in a box (the panel's by default) with a short ease-out;
// a call for the panel's box centres the full player's copy too.
export function smoothScrollLyricsTo(index, targetContainer) {
  const box = targetContainer || dom.lyricsContainer;
  if (!box) return;
  if (!centreLine(box, index)) return;
  if (box === dom.lyricsContainer && dom.fpLyricsContainer)
    centreLine(dom.fpLyricsContainer, index);
}
