// Orvel's own lint rules, loaded as the `orvel` plugin by eslint.config.js.
import stateOwner from './state-owner.js';

export { readStateOwners } from './state-owner.js';

export default {
  meta: { name: 'eslint-plugin-orvel' },
  rules: { 'state-owner': stateOwner },
};
