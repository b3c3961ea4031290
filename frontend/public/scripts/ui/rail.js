// The rail's collapse toggle: a narrow rail of icons, or the full one with
// labels. The choice is stored; a page that starts collapsed opens that way
// without showing the narrowing animation.
import { safeGetStorage, safeSetStorage } from '../utils/storage.js';

export const RAIL_COLLAPSED_KEY = 'orvel_rail_collapsed';

const rail = () => document.getElementById('iconRail');
const container = () => document.querySelector('.app-container');
const toggle = () => document.getElementById('railToggle');

export function isRailCollapsed() {
  return Boolean(rail()?.classList.contains('collapsed'));
}

export function applyRailCollapsed(collapsed) {
  rail()?.classList.toggle('collapsed', collapsed);
  container()?.classList.toggle('collapsed', collapsed);
  const button = toggle();
  if (button) {
    button.title = collapsed ? 'Expand sidebar' : 'Collapse sidebar';
    button.classList.toggle('rotated', collapsed);
    button.setAttribute('aria-expanded', collapsed ? 'false' : 'true');
  }
  safeSetStorage(RAIL_COLLAPSED_KEY, collapsed ? '1' : '');
}

function withoutTransitions(change) {
  const elements = [rail(), container()].filter(Boolean);
  for (const element of elements) element.style.transition = 'none';
  change();
  for (const element of elements) void element.offsetWidth; // lay out once, collapsed, before transitions return
  for (const element of elements) element.style.removeProperty('transition');
}

export function initRailCollapse() {
  if (safeGetStorage(RAIL_COLLAPSED_KEY, '')) withoutTransitions(() => applyRailCollapsed(true));
  toggle()?.addEventListener('click', () => applyRailCollapsed(!isRailCollapsed()));
}
