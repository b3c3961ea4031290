// Accessibility audits with axe-core from the frontend's locked packages: the rule set is injected
// into a Playwright page and run against the document as it stands.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { repoDir } from './processes.mjs';

const require = createRequire(path.join(repoDir, 'frontend', 'package.json'));
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const blocking = new Set(['serious', 'critical']);

// Colours are judged at rest: fades, slides and transitions under way finish first (endless ones are left).
function atRest(page) {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => {})),
    ),
  );
}

// The serious and critical violations of the WCAG A and AA rules (2.0 to 2.2) on `page`, each as
// { id, impact, help, nodes: [{ target, summary }] }. `include` narrows the audit to one part of the page.
export async function auditPage(page, { include = null } = {}) {
  await atRest(page);
  if (!(await page.evaluate(() => typeof window.axe === 'object')))
    await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async (context) => {
    const result = await window.axe.run(context ? { include: [context] } : document, {
      runOnly: {
        type: 'tag',
        values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'],
      },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({
        target: n.target.join(' '),
        impact: n.impact,
        summary: n.failureSummary,
      })),
    }));
  }, include);
  return violations
    .map((v) => ({ ...v, nodes: v.nodes.filter((n) => blocking.has(n.impact)) }))
    .filter((v) => v.nodes.length > 0);
}

// One line per offending node, for an assertion message a reader can act on.
export function describeViolations(violations) {
  return violations
    .flatMap((v) =>
      v.nodes.map((n) => `${v.id} (${n.impact}) ${n.target}: ${n.summary.replace(/\s+/g, ' ')}`),
    )
    .join('\n');
}

// The contrast of parts of controls that axe does not judge (WCAG 1.4.11 asks 3:1): each check
// names a `part` (a selector), the colour `property` that paints it and the element `on` whose
// background it shows against (that element's background over its ancestors', over white).
// Answers one line per check below `min`; a part or ground missing from the page fails too.
export async function nonTextContrast(page, checks, min = 3) {
  await atRest(page);
  return page.evaluate(
    ({ list, least }) => {
      const rgba = (text) => {
        const plain = /^rgba?\(([^)]*)\)$/.exec(text);
        const srgb = /^color\(srgb ([^)]*)\)$/.exec(text);
        if (!plain && !srgb) throw new Error(`unreadable colour "${text}"`);
        const [r, g, b, a = 1] = (plain ?? srgb)[1]
          .split(/[\s,/]+/)
          .filter(Boolean)
          .map(Number);
        return srgb ? [r * 255, g * 255, b * 255, a] : [r, g, b, a];
      };
      const over = ([r, g, b, a], [R, G, B]) => [
        r * a + R * (1 - a),
        g * a + G * (1 - a),
        b * a + B * (1 - a),
        1,
      ];
      const ground = (element) => {
        const layers = [];
        for (let node = element; node; node = node.parentElement)
          layers.push(rgba(getComputedStyle(node).backgroundColor));
        return layers.reverse().reduce((under, layer) => over(layer, under), [255, 255, 255, 1]);
      };
      const luminance = (colour) => {
        const [r, g, b] = colour.slice(0, 3).map((part) => {
          const c = part / 255;
          return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const hex = (colour) =>
        `#${colour
          .slice(0, 3)
          .map((part) => Math.round(part).toString(16).padStart(2, '0'))
          .join('')}`;
      const failures = [];
      for (const { name, part, property, on } of list) {
        const element = document.querySelector(part);
        const base = document.querySelector(on);
        if (!element || !base) {
          failures.push(`${name}: ${element ? on : part} is not on the page`);
          continue;
        }
        const back = ground(base);
        const front = over(rgba(getComputedStyle(element).getPropertyValue(property)), back);
        const [light, dark] = [luminance(front), luminance(back)].sort((x, y) => y - x);
        const ratio = (light + 0.05) / (dark + 0.05);
        if (ratio < least)
          failures.push(`${name}: ${hex(front)} on ${hex(back)} is ${ratio.toFixed(2)}:1`);
      }
      return failures;
    },
    { list: checks, least: min },
  );
}
