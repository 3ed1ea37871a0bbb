export { commandApi, type CommandApi } from "./commandApi";
export {
  listenEvent,
  getStartupLinks,
  onNewLinks,
  getLinkOffers,
  answerLinkOffer,
  type StopListening,
  type LinkOffer,
  type LinkRefusal,
  type WaitingLink,
} from "./events";
export type { EventMessage, ScriptBridge } from "./bridge";
export * from "./types";
