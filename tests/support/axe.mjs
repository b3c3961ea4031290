// Accessibility audits with axe-core from the frontend's locked packages: the rule set is injected
// into a Playwright page and run against the document as it stands.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { repoDir } from './processes.mjs';

const require = createRequire(path.join(repoDir, 'frontend', 'package.json'));
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const blocking = new Set(['serious', 'critical']);

// The serious and critical violations of the WCAG A and AA rules (2.0 to 2.2) on `page`, each as
// { id, impact, help, nodes: [{ target, summary }] }. `include` narrows the audit to one part of the page.
export async function auditPage(page, { include = null } = {}) {
  // Colours are judged at rest: fades and slides that are under way finish first (endless ones are left).
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
    .map((animation) => animation.finished.catch(() => {}))));
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async (context) => {
    const result = await window.axe.run(context ? { include: [context] } : document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(' '), impact: n.impact, summary: n.failureSummary })),
    }));
  }, include);
  return violations
    .map((v) => ({ ...v, nodes: v.nodes.filter((n) => blocking.has(n.impact)) }))
    .filter((v) => v.nodes.length > 0);
}

// One line per offending node, for an assertion message a reader can act on.
export function describeViolations(violations) {
  return violations
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${n.impact}) ${n.target}: ${n.summary.replace(/\s+/g, ' ')}`))
    .join('\n');
}
