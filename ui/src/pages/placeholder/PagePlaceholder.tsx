import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";

/**
 * Stands in for a page that is not built yet: the page's own container class and its title,
 * so that navigation, the look and the tour's targets already work against it.
 */
export function PagePlaceholder({ className, titleKey }: { className: string; titleKey: string }) {
  void useStore().state.langTick;
  return (
    <div className={`${className} page-placeholder`}>
      <h2>{translate(titleKey)}</h2>
      <p>This page is not built yet.</p>
    </div>
  );
}
