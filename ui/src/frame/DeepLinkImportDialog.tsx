import { Modal } from "../components/Modal";
import { translate } from "../texts/translate";
import type { ImportOffer } from "./deepLinks";

export interface DeepLinkImportDialogProps {
  /** The offer to answer, or null: no dialog. */
  offer: ImportOffer | null;
  /** true for "Add"; false for "Cancel", "×", Escape or a click beside the dialog. */
  onAnswer: (add: boolean) => void;
}

/** Asks before a subscription that a link offers is downloaded, naming where it would come from. */
export function DeepLinkImportDialog({ offer, onAnswer }: DeepLinkImportDialogProps) {
  const cancel = () => onAnswer(false);
  return (
    <Modal open={offer !== null} onClose={cancel} title={translate("link.title")}>
      <p className="deep-link-intro">{translate("link.intro")}</p>
      <div className="form-group">
        <span className="form-label">{translate("link.host")}</span>
        <div className="deep-link-value deep-link-host">{offer?.host}</div>
      </div>
      <div className="form-group">
        <span className="form-label">{translate("link.name")}</span>
        <div className="deep-link-value deep-link-name">
          {offer?.name} <span className="deep-link-note">{translate("link.nameNote")}</span>
        </div>
      </div>
      <div className="form-actions">
        <button type="button" className="btn btn-primary btn-md deep-link-add" data-autofocus onClick={() => onAnswer(true)}>
          {translate("common.add")}
        </button>
        <button type="button" className="btn btn-ghost btn-md deep-link-cancel" onClick={cancel}>
          {translate("common.cancel")}
        </button>
      </div>
    </Modal>
  );
}
