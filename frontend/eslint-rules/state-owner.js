// Only a field's owning module writes it: every other module reads `state.X` and asks the owner (through
// its named functions) for a change. The owners come from the table in public/scripts/README.md
// (readStateOwners); the rule sees writes through the `state` binding imported from the state module.
import fs from 'node:fs';
import path from 'node:path';

// Methods that change the array, set or map they are called on.
const MUTATING_METHODS = new Set([
  'push',
  'pop',
  'shift',
  'unshift',
  'splice',
  'sort',
  'reverse',
  'fill',
  'copyWithin',
  'add',
  'set',
  'delete',
  'clear',
]);

const FIELD_LIST = /^\s*`[^`]+`(\s*,\s*`[^`]+`)*\s*$/;

/**
 * Reads the owner table, `| Fields | Owner | What |` under the heading `## State owners`: the first cell
 * names fields in backticks separated by commas, the second the owning module (relative to the scripts
 * folder) in backticks. Returns a map of field to owner, or throws with what is wrong with the table.
 * @param {string} readmePath
 * @returns {Map<string, string>}
 */
export function readStateOwners(readmePath) {
  const text = fs.readFileSync(readmePath, 'utf8');
  const lines = text.split(/\r?\n/);
  const start = lines.findIndex((line) => /^##\s+State owners\s*$/.test(line));
  if (start < 0) throw new Error(`${readmePath}: no "## State owners" section`);
  const owners = new Map();
  let sawHeader = false;
  for (let i = start + 1; i < lines.length && !/^#{1,2}\s/.test(lines[i]); i++) {
    const line = lines[i].trim();
    if (!line.startsWith('|')) continue;
    const cells = line
      .replace(/^\|/, '')
      .replace(/\|$/, '')
      .split('|')
      .map((cell) => cell.trim());
    if (!sawHeader) {
      if (cells[0] !== 'Fields' || cells[1] !== 'Owner') {
        throw new Error(
          `${readmePath}:${i + 1}: the owner table's header must be | Fields | Owner | What |`,
        );
      }
      sawHeader = true;
      continue;
    }
    if (cells.every((cell) => /^:?-+:?$/.test(cell))) continue;
    const owner = /^`([^`]+)`$/.exec(cells[1] ?? '');
    if (!FIELD_LIST.test(cells[0] ?? '') || !owner) {
      throw new Error(
        `${readmePath}:${i + 1}: expected | \`field\`, \`field\` | \`folder/module.js\` | ... |`,
      );
    }
    for (const [, field] of cells[0].matchAll(/`([^`]+)`/g)) {
      if (owners.has(field)) {
        throw new Error(
          `${readmePath}:${i + 1}: \`${field}\` already has the owner ${owners.get(field)}`,
        );
      }
      owners.set(field, owner[1]);
    }
  }
  if (owners.size === 0) throw new Error(`${readmePath}: the "## State owners" table is empty`);
  return owners;
}

function fieldName(member) {
  if (!member.computed && member.property.type === 'Identifier') return member.property.name;
  if (
    member.computed &&
    member.property.type === 'Literal' &&
    typeof member.property.value === 'string'
  ) {
    return member.property.value;
  }
  return null;
}

function insideFunction(node) {
  for (let at = node.parent; at; at = at.parent) {
    if (/Function/.test(at.type)) return true;
  }
  return false;
}

// The place a member expression is assigned through, when it is the target of an assignment (also
// inside a destructuring pattern), an update, a delete or a for-in/of head.
function isWriteTarget(node) {
  let child = node;
  let parent = node.parent;
  // Climb out of destructuring patterns to the assignment they belong to.
  while (
    parent &&
    (parent.type === 'ArrayPattern' ||
      parent.type === 'ObjectPattern' ||
      parent.type === 'RestElement' ||
      (parent.type === 'Property' &&
        parent.value === child &&
        parent.parent.type === 'ObjectPattern') ||
      (parent.type === 'AssignmentPattern' && parent.left === child))
  ) {
    child = parent;
    parent = parent.parent;
  }
  if (!parent) return false;
  if (parent.type === 'AssignmentExpression') return parent.left === child;
  if (parent.type === 'UpdateExpression') return true;
  if (parent.type === 'UnaryExpression') return parent.operator === 'delete';
  if (parent.type === 'ForInStatement' || parent.type === 'ForOfStatement')
    return parent.left === child;
  return false;
}

/** @type {import('eslint').Rule.RuleModule} */
export default {
  meta: {
    type: 'problem',
    docs: { description: "only a state field's owning module writes it" },
    schema: [
      {
        type: 'object',
        properties: {
          root: { type: 'string' },
          stateModule: { type: 'string' },
          owners: { type: 'object', additionalProperties: { type: 'string' } },
        },
        required: ['root', 'owners'],
        additionalProperties: false,
      },
    ],
    messages: {
      foreignWrite:
        '`state.{{field}}` belongs to {{owner}}: ask it to change the field instead of writing it here',
      unknownField:
        '`state.{{field}}` has no owner in the state owners table (public/scripts/README.md)',
      unnamedWrite:
        'writes to `state` through a computed field name cannot be checked: name the field',
    },
  },
  create(context) {
    const { root, stateModule = 'state.js', owners } = context.options[0];
    const file = path.relative(root, context.filename).split(path.sep).join('/');
    if (file.startsWith('..')) return {};
    const stateFile = path.join(root, stateModule);
    const inStateModule = file === stateModule;

    function check(reference) {
      const id = reference.identifier;
      const first = id.parent;
      if (first.type !== 'MemberExpression' || first.object !== id) {
        // The record itself handed over: Object.assign(state, ...) writes fields nobody can see here.
        if (
          first.type === 'CallExpression' &&
          first.arguments[0] === id &&
          isObjectAssign(first.callee)
        ) {
          context.report({ node: first, messageId: 'unnamedWrite' });
        }
        return;
      }
      const field = fieldName(first);
      // Walk state.X.y.z up to its end, looking for a write at any level.
      let written = false;
      for (let member = first; ; member = member.parent) {
        if (isWriteTarget(member)) written = true;
        const parent = member.parent;
        if (
          parent.type === 'MemberExpression' &&
          parent.object === member &&
          parent.parent.type === 'CallExpression' &&
          parent.parent.callee === parent &&
          MUTATING_METHODS.has(fieldName(parent) ?? '')
        ) {
          written = true;
        }
        if (
          parent.type === 'CallExpression' &&
          parent.arguments[0] === member &&
          isObjectAssign(parent.callee)
        ) {
          written = true;
        }
        if (parent.type !== 'MemberExpression' || parent.object !== member) break;
      }
      if (!written) return;
      if (inStateModule && !insideFunction(first)) return;
      if (field === null) {
        context.report({ node: first, messageId: 'unnamedWrite' });
        return;
      }
      const owner = Object.hasOwn(owners, field) ? owners[field] : null;
      if (owner === null)
        context.report({ node: first, messageId: 'unknownField', data: { field } });
      else if (owner !== file)
        context.report({ node: first, messageId: 'foreignWrite', data: { field, owner } });
    }

    return {
      'Program:exit'(program) {
        const scope = context.sourceCode.getScope(program);
        const moduleScope = scope.childScopes.find((child) => child.type === 'module') ?? scope;
        for (const variable of moduleScope.variables) {
          if (!variable.defs.some((def) => bindsState(def))) continue;
          variable.references.forEach(check);
        }
      },
    };

    function bindsState(def) {
      if (inStateModule) {
        return (
          def.type === 'Variable' &&
          def.name.name === 'state' &&
          def.parent.parent?.type === 'ExportNamedDeclaration'
        );
      }
      if (def.type !== 'ImportBinding' || def.node.type !== 'ImportSpecifier') return false;
      const imported = def.node.imported.name ?? def.node.imported.value;
      const source = def.parent.source.value;
      return (
        imported === 'state' &&
        typeof source === 'string' &&
        source.startsWith('.') &&
        path.resolve(path.dirname(context.filename), source) === stateFile
      );
    }
  },
};

function isObjectAssign(callee) {
  return (
    callee.type === 'MemberExpression' &&
    callee.object.type === 'Identifier' &&
    callee.object.name === 'Object' &&
    fieldName(callee) === 'assign'
  );
}
