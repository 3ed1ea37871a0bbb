import type { ComponentType } from "react";
import type { PageId } from "../store/state";
import { BoltIcon, ChartIcon, DocumentIcon, FolderIcon, GearIcon, RouteIcon, type IconProps } from "./icons";

export interface NavigationEntry {
  id: PageId;
  textKey: string;
  Icon: ComponentType<IconProps>;
}

/** The navigation entries, in the order the sidebar shows them. */
export const navigationEntries: readonly NavigationEntry[] = [
  { id: "home", textKey: "nav.home", Icon: BoltIcon },
  { id: "subscriptions", textKey: "nav.subscriptions", Icon: FolderIcon },
  { id: "routing", textKey: "nav.routing", Icon: RouteIcon },
  { id: "stats", textKey: "nav.stats", Icon: ChartIcon },
  { id: "logs", textKey: "nav.logs", Icon: DocumentIcon },
  { id: "settings", textKey: "nav.settings", Icon: GearIcon },
];
