// The donation goal of the Donate view: the amount raised so far, from the
// catalogue, against the goal of `targetGoal` dollars. Refreshed when the page
// starts, whenever the window gains the focus, and every 30 seconds. The goal's
// own amount is written with the first answer, or its failure, not at start:
// the view is hidden then, and setting up the number formatter (the page's first
// use of Intl, about 8 ms) would fall in the start's first frame.
import { targetGoal } from '../config.js';

export const DONATION_REFRESH_MS = 30000;

export function formatDollars(amount) {
  return `$${amount.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 3 })}`;
}

// The share of the goal with one decimal, halves rounded up, at most 100.
export function goalPercentage(raised, goal = targetGoal) {
  const share = Math.min((raised / goal) * 100, 100);
  const tenths = Math.round(Number((share * 10).toPrecision(12)));
  return (tenths / 10).toFixed(1);
}

function raisedFrom(reply) {
  const raised = Number(reply?.currentRaised ?? 0);
  return Number.isFinite(raised) && raised > 0 ? raised : 0;
}

export function updateDonationUI(reply) {
  const raised = raisedFrom(reply);
  const percentage = goalPercentage(raised);
  const donate = document.querySelector('.donate');
  if (!donate) return;
  const put = (selector, text) => {
    const element = donate.querySelector(selector);
    if (element) element.textContent = text;
  };
  put('.current-amount', formatDollars(raised));
  put('.target-amount', formatDollars(targetGoal));
  put('.goal-percentage', `${percentage}%`);
  const bar = document.getElementById('goal-progress');
  if (bar) bar.style.width = `${percentage}%`;
}

// Overlapping refreshes (focus and timer) may finish in any order: the answer
// of the newest request is the one shown.
let newestRefresh = 0;

export async function refreshDonationUI() {
  newestRefresh += 1;
  const mine = newestRefresh;
  try {
    const response = await fetch('/api/donation-total');
    if (!response.ok) throw new Error(`status ${response.status}`);
    const reply = await response.json();
    if (mine === newestRefresh) updateDonationUI(reply);
  } catch (error) {
    console.error('Could not load the donation total:', error);
    const target = document.querySelector('.donate .target-amount');
    if (target) target.textContent = formatDollars(targetGoal);
  }
}

export function startDonationGoal() {
  refreshDonationUI();
  window.addEventListener('focus', refreshDonationUI);
  setInterval(refreshDonationUI, DONATION_REFRESH_MS);
}
