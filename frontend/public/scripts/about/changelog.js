// The changelog view: the catalogue's changelog text, in a small markup of
// headings ("# ", "## ", "### "), list items ("-" or "*") and paragraphs, drawn
// once and kept; a failed load says so and the next visit tries again.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { escapeHtml } from '../utils/helpers.js';

export function renderChangelogMarkdown(text) {
  const pieces = [];
  let items = [];
  const closeList = () => {
    if (items.length > 0)
      pieces.push(`<ul>${items.map((item) => `<li>${escapeHtml(item)}</li>`).join('')}</ul>`);
    items = [];
  };
  for (const rawLine of String(text ?? '').split('\n')) {
    const line = rawLine.replace(/\r$/, '').trim();
    if (!line) {
      closeList();
    } else if (line.startsWith('### ')) {
      closeList();
      pieces.push(`<h3>${escapeHtml(line.slice(4))}</h3>`);
    } else if (line.startsWith('## ')) {
      closeList();
      pieces.push(`<h2>${escapeHtml(line.slice(3))}</h2>`);
    } else if (line.startsWith('# ')) {
      closeList();
      pieces.push(`<h1>${escapeHtml(line.slice(2))}</h1>`);
    } else if (line.startsWith('-') || line.startsWith('*')) {
      items.push(line.slice(1).trim());
    } else {
      closeList();
      pieces.push(`<p>${escapeHtml(line)}</p>`);
    }
  }
  closeList();
  return pieces.join('');
}

function showParagraph(text, className = '') {
  const paragraph = document.createElement('p');
  paragraph.textContent = text;
  if (className) paragraph.className = className;
  dom.changelogContent.replaceChildren(paragraph);
}

// One load at a time; a visit while it runs waits for the same answer.
let loading = null;

export function ensureChangelogLoaded() {
  if (state.changelogLoaded) return Promise.resolve();
  if (loading) return loading;
  showParagraph('Loading changelog...');
  loading = (async () => {
    try {
      const response = await fetch('/api/changelog', { cache: 'no-store' });
      if (!response.ok) throw new Error(`status ${response.status}`);
      const text = await response.text();
      dom.changelogContent.innerHTML = renderChangelogMarkdown(text);
      state.changelogLoaded = true;
    } catch (error) {
      console.error('Could not load changelog:', error);
      showParagraph('Could not load changelog.', 'changelog-error');
    } finally {
      loading = null;
    }
  })();
  return loading;
}
