export { startUpdateFlow, UpdateFlow, UPDATE_CHECK_TIMEOUT_MS, PACKAGE_MANAGER_LOG } from './updateFlow';
export type { UpdateFlowDeps, UpdateFlowState, UpdateLog } from './updateFlow';
