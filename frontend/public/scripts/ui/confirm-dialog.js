// The page's own yes-or-no question, a dialog like the page's others: the
// browser's confirmation box is titled with the page's address and looks like
// no part of the player. The dialog layer (./accessibility.js) puts the focus on
// the confirming button, holds it inside and gives it back on closing; Escape
// closes the dialog on top through its close button, which answers no.
import { byId } from '../utils/dom.js';

// Answers the question on screen; null while none is asked.
let answerShown = null;

function answer(yes) {
  const resolve = answerShown;
  answerShown = null;
  if (!resolve) return;
  const modal = byId('confirmModal');
  if (modal) modal.style.display = 'none';
  resolve(yes);
}

/**
 * Asks the user; resolves true when they confirm, false when they cancel or
 * close the dialog, or when another question replaces this one.
 * @param {{ title: string, message?: string, confirmLabel?: string, danger?: boolean }} question
 * @returns {Promise<boolean>}
 */
export function askToConfirm({ title, message = '', confirmLabel = 'OK', danger = false }) {
  const modal = byId('confirmModal');
  if (!modal) return Promise.resolve(false);
  answer(false);
  byId('confirmTitle').textContent = title;
  const text = byId('confirmMessage');
  text.textContent = message;
  text.hidden = !message;
  const confirm = byId('confirmOk');
  confirm.textContent = confirmLabel;
  confirm.classList.toggle('danger', danger);
  modal.parentNode?.appendChild(modal); // above any dialog already open
  modal.style.display = 'flex';
  return new Promise((resolve) => {
    answerShown = resolve;
  });
}

function wireConfirmDialog() {
  const modal = byId('confirmModal');
  byId('confirmOk')?.addEventListener('click', () => answer(true));
  byId('confirmCancel')?.addEventListener('click', () => answer(false));
  byId('confirmModalClose')?.addEventListener('click', () => answer(false));
  modal?.addEventListener('click', (event) => {
    if (event.target === modal) answer(false);
  });
}

wireConfirmDialog();
