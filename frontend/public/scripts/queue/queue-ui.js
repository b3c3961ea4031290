// The queue view: the play queue drawn in the results grid, with play-now,
// remove, the track menu and reordering by drag and drop, by the Move up and Move
// down buttons, or by Alt+Up and Alt+Down on a focused row. The whole list is drawn
// again after every change, so a row's position always matches the queue.
//
// Catalogue text enters the rows only as text nodes and attribute values.
import { state } from '../state.js';
import { dom, makeElement } from '../utils/dom.js';
import {
  captureCurrentResultsView,
  getCurrentTab,
  setActiveNav,
  setPrevView,
  setQueueViewOpen,
  setViewTitle,
  showHomeView,
} from '../ui/navigation.js';
import { announce } from '../ui/accessibility.js';
import {
  moveQueueEntry,
  onQueueChange,
  playQueueEntry,
  removeQueueEntry,
  setHoveredQueueSong,
} from './queue-manager.js';
import { showCtxMenu } from '../menus/context-menu.js';
import { trackRow } from '../ui/track-row.js';
import { closeQueueView } from '../pages/routes.js';
import { closeFullPlayer } from '../player/player-ui.js';

export const EMPTY_QUEUE_HINT =
  'Add songs by right-clicking any track or hitting the three dots next to the song duration.';

export function queueLabel(count) {
  if (count === 0) return 'Queue is empty';
  return `${count} song${count > 1 ? 's' : ''} up next`;
}

function actionButton(className, title, icon, onClick) {
  const button = makeElement('button', className);
  button.type = 'button';
  button.title = title;
  button.setAttribute('aria-label', title);
  button.append(makeElement('span', `icon-mask ${icon}`));
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return button;
}

function queueRows() {
  return [...(document.getElementById('resultsGrid')?.querySelectorAll('.queue-item') ?? [])];
}

// Moves the entry at `from` one step (-1 up, 1 down) without a drag. The moved row
// keeps the focus: on its control of class `control` while that can still act, else
// on the row; the new place is announced.
function moveByStep(from, step, control) {
  const to = from + step;
  if (!moveQueueEntry(from, to)) return;
  renderQueueView();
  const row = queueRows()[to];
  if (!row) return;
  const button = control ? row.querySelector(`.${control}`) : null;
  (button && !(/** @type {HTMLButtonElement} */ (button).disabled) ? button : row).focus();
  const title = String(state.queue[to]?.title ?? '');
  announce(`${title}: position ${to + 1} of ${state.queue.length}`);
}

// Live reordering: the dragged row follows the pointer above or below the row
// it passes; the queue itself changes only on the drop, and the entry lands
// where the dragged row shows it then. (The drop often reaches the row that was
// passed last, which by then sits beside the dragged one; its place would put
// the entry one step off.) A drag that ends without a drop is drawn again, so
// the rows show the queue's order.
let dropHandled = false;

function wireDrag(row, position) {
  row.addEventListener('dragstart', (event) => {
    dropHandled = false;
    event.dataTransfer?.setData('text/plain', String(position));
    if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
    row.classList.add('dragging');
  });
  row.addEventListener('dragend', () => {
    row.classList.remove('dragging');
    if (!dropHandled && state.queueViewOpen && row.isConnected) renderQueueView();
  });
  row.addEventListener('dragover', (event) => {
    const dragged = row.parentElement?.querySelector('.queue-item.dragging');
    if (!dragged) return; // not one of our rows: no drop here
    event.preventDefault();
    if (dragged === row) return;
    const box = row.getBoundingClientRect();
    if (event.clientY < box.top + box.height / 2) row.before(dragged);
    else row.after(dragged);
  });
  row.addEventListener('drop', (event) => {
    const dragged = row.parentElement?.querySelector('.queue-item.dragging');
    if (!dragged) return;
    event.preventDefault();
    dropHandled = true;
    const from = Number.parseInt(event.dataTransfer?.getData('text/plain') ?? '', 10);
    const to = queueRows().indexOf(dragged);
    if (moveQueueEntry(from, to)) renderQueueView();
  });
}

function queueRow(song, position, count) {
  const actions = makeElement('div', 'queue-item-actions');
  const up = actionButton('q-up', 'Move up', 'icon-chevron-up', () =>
    moveByStep(position, -1, 'q-up'),
  );
  const down = actionButton('q-down', 'Move down', 'icon-chevron-down', () =>
    moveByStep(position, 1, 'q-down'),
  );
  up.disabled = position === 0;
  down.disabled = position === count - 1;
  actions.append(
    up,
    down,
    actionButton('q-play', 'Play now', 'icon-play', () => playQueueEntry(position)),
    actionButton('q-remove', 'Remove', 'icon-x', () => {
      removeQueueEntry(position);
      renderQueueView();
    }),
  );
  const row = trackRow(song, {
    layout: 'queue',
    duration: 'none',
    actions: [actions],
    onMenu: showCtxMenu,
    more: false, // the action area takes its place; the right-click opens the menu
    onPlay: () => playQueueEntry(position),
  });
  row.setAttribute('role', 'listitem');
  row.tabIndex = 0; // focused again at once after a move, before the page-wide key handling finds it

  row.addEventListener('keydown', (event) => {
    if (event.target !== row || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey)
      return;
    const step = { ArrowUp: -1, ArrowDown: 1 }[event.key];
    if (!step) return;
    event.preventDefault();
    event.stopPropagation(); // a page-wide shortcut on the same keys would act too
    moveByStep(position, step);
  });
  wireDrag(row, position);
  return row;
}

export function renderQueueView() {
  setQueueViewOpen(true);
  setHoveredQueueSong(null);
  const queue = Array.isArray(state.queue) ? state.queue : [];
  setViewTitle('Queue');
  if (dom.sectionLabel) dom.sectionLabel.textContent = queueLabel(queue.length);
  const grid = document.getElementById('resultsGrid');
  if (!grid) return;
  grid.className = 'results-grid queue-list';
  grid.replaceChildren();
  if (queue.length === 0) {
    grid.append(makeElement('p', 'dim-message', EMPTY_QUEUE_HINT));
    return;
  }
  const rows = makeElement('div', 'queue-rows');
  rows.setAttribute('role', 'list');
  rows.setAttribute('aria-label', 'Queue');
  queue.forEach((song, position) => rows.append(queueRow(song, position, queue.length)));
  grid.append(rows);
}

// The queue buttons of the player bar and the full player: open the view, taking
// the results view aside, or close it and put that view back.
export function toggleQueueView() {
  if (state.queueViewOpen) {
    closeQueueView();
    return;
  }
  const tab = getCurrentTab();
  setPrevView({ tab, resultsView: captureCurrentResultsView() });
  showHomeView();
  setActiveNav(tab === 'search' ? dom.navSearch : dom.navHome);
  renderQueueView();
}

// The queue shows in the results column, which the full player covers: the
// full player steps aside and the queue opens (it stays open when it already is).
function showQueueFromFullPlayer() {
  closeFullPlayer();
  if (!state.queueViewOpen) toggleQueueView();
}

// The full player's queue button (its other track actions are the deck's own, player/deck-actions).
export function wireFullPlayerQueueButton() {
  document.getElementById('fpQueueBtn')?.addEventListener('click', showQueueFromFullPlayer);
}

// The queue view follows the queue while it is open.
onQueueChange(() => {
  if (state.queueViewOpen) renderQueueView();
});
