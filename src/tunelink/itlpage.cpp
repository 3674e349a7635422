#include "itlpage.h"

ITLPage::ITLPage(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<PITLItem>("PITLItem");
}

ITLPage::~ITLPage() = default;

ITLPage::PageMode ITLPage::pageMode() const
{
    return PageMode(m_pageMode);
}

void ITLPage::setPageMode(PageMode mode)
{
    m_pageMode = mode;
}
