export { startUpdateFlow, UpdateFlow, UPDATE_CHECK_TIMEOUT_MS } from './updateFlow';
export type { UpdateFlowDeps, UpdateFlowState, UpdateLog } from './updateFlow';
